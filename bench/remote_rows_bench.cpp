// Listed remote songs into library rows on a real database file: 20,000
// songs of 2,000 albums written through the import's chunk writer as remote
// records, beside the same writer saving the same songs as the local records
// of a folder import, chunk for chunk in the same run (records prepared
// before either clock starts); then an unchanged pass (the stored rows read,
// every song's fingerprint compared), the favourites and ratings of all
// 20,000 songs with every rating moved, and the regroup of 500 albums each
// split in four. Goals: writer time per song within 1.1 × the import's; the
// unchanged pass under 100 ms; favourites under 300 ms; the regroup under
// 1 s; no write lock held over 250 ms.
//   remote_rows_bench [songs]
#include <fmt/core.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/remote/remote.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/library_files_repository.hpp"
#include "service/external_server/album_regroup.hpp"
#include "service/external_server/feedback_service.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/chunk_save.hpp"
#include "service/library/import/save_analysed.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace sync = kal::service::external_server::sync_service;
namespace imp = kal::service::library::import;
using kal::core::subsonic::catalog::RemoteSong;
using Clock = std::chrono::steady_clock;

// Songs per transaction on both sides: 20,000 songs make 200 chunks. The chunk size also bears on
// how long one write lock is held.
constexpr std::size_t chunk = 100;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds a song from its number alone, so repeated calls with the same arguments agree. With 10
// songs an album, song 25 is track 6 of album 2, from the year 2015, rated 1 and not starred. The
// prefix keeps the ids of separate sets apart.
RemoteSong song_of(int i, int per_album, const std::string& prefix) {
  RemoteSong s;
  s.id = prefix + std::to_string(i);
  s.album_id = prefix + "al" + std::to_string(i / per_album);
  s.title = "Chanson " + std::to_string(i);
  // Artists repeat after 700 albums, so with 2,000 albums an artist owns two or three of them.
  s.artist = "Artiste " + std::to_string(i / per_album % 700);
  s.album = "Album " + std::to_string(i / per_album);
  s.album_artist = s.artist;
  s.year = 1990 + i % 30;
  s.genre = "Rock";
  s.track = static_cast<std::uint16_t>(i % per_album + 1);
  s.duration = 200;
  s.bit_rate = 900;
  s.sampling_rate = 44100;
  s.suffix = "flac";
  s.size = 20'000'000;
  // One song in seven is starred and ratings run from 0 to 5, which gives the favourites step both
  // kinds of state to write.
  s.starred = i % 7 == 0;
  s.user_rating = i % 6;
  return s;
}

// Reading also resets, so a figure covers what happened since the previous call. A step added
// between two calls would be counted in the second one's figure.
double lock_ms_since_reset() {
  const double ms = std::chrono::duration<double, std::milli>(db::longest_write_lock()).count();
  db::reset_longest_write_lock();
  return ms;
}

// KAL_BENCH_PROFILE=1: the statements of one step on a one-connection
// pool, their time summed by text, the costliest first.
struct Profile {
  // Keyed by statement text; the pair holds the summed milliseconds and the number of executions.
  std::map<std::string, std::pair<double, int>> by_sql;
  // For a profile event SQLite passes the prepared statement and a pointer to its run time in
  // nanoseconds. `sqlite3_sql` returns the text with its placeholders, so executions that differ
  // only in bound values add up in one entry.
  static int on(unsigned, void* self, void* stmt, void* ns) {
    auto& slot = static_cast<Profile*>(self)->by_sql[sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))];
    slot.first += static_cast<double>(*static_cast<sqlite3_int64*>(ns)) / 1e6;
    ++slot.second;
    return 0;
  }
  void print() const {
    // The map is ordered by text, so its entries are copied out to be sorted by time.
    std::vector<std::pair<std::string, std::pair<double, int>>> rows(by_sql.begin(), by_sql.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 12); ++i)
      std::printf("  %8.1f ms %6d x  %.110s\n", rows[i].second.first, rows[i].second.second, rows[i].first.c_str());
  }
};

// Opens a second pool on the same database. The trace belongs to one connection, so the pool is
// held to one, and every statement run through it reaches the profile. The profile is kept by
// address: it must outlive the pool, hence its declaration ahead of the pool in `main`.
std::shared_ptr<db::Pool> profiled(const db::Pool& pool, Profile& profile) {
  db::PoolOptions one;
  one.max_connections = 1;
  one.test_before_acquire = false;
  auto traced = db::Pool::open(pool.connect_options(), one).value();
  // This handle goes back to the pool on return, while the trace stays set on the SQLite
  // connection for whoever acquires it next.
  auto conn = traced->acquire().value();
  sqlite3_trace_v2(conn->handle(), SQLITE_TRACE_PROFILE, &Profile::on, &profile);
  return traced;
}

// Stops the whole run at the first failed step: the exception ends in the handler of `main`, which
// prints it and exits with 1. Times of work that went wrong are thus not reported.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

// The handler belongs to the function itself, so it also catches what `std::stoi` throws on an
// argument that is not a number.
int main(int argc, char** argv) try {
  const int songs_count = argc > 1 ? std::stoi(argv[1]) : 20'000;
  kal::test::TempDir dir;
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  // Library 7 takes the remote records, 8 the local ones and 9 the split albums. Keeping them
  // apart means the unchanged pass and the regroup meet only their own rows.
  kal::test::exec(*pool,
                  "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (4, 1, 's', 'http://s', 'u');"
                  "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES "
                  "(7, 1, 'Distante', 4, 'f'), (9, 1, 'Regroupée', 4, 'g');"
                  "INSERT INTO library (id, profil_id, name) VALUES (8, 1, 'Locale')");
  std::vector<RemoteSong> songs;
  for (int i = 0; i < songs_count; ++i) songs.push_back(song_of(i, 10, "s"));
  // Drops the locks taken while the database was being opened and filled above.
  db::reset_longest_write_lock();

  // The import's chunk write of the same songs as local records, alternated
  // with the writer chunk by chunk so both meet the same database growth.
  double import_ms = 0;
  double writer_ms = 0;
  // Shared by all chunks of the first pass. Its stored rows are left empty, so each song counts as
  // new.
  sync::RunRows rows;
  for (std::size_t at = 0; at < songs.size(); at += chunk) {
    const std::size_t end = std::min(songs.size(), at + chunk);
    std::vector<imp::FileAnalysisResult> local;
    for (std::size_t i = at; i < end; ++i) {
      // The local record is made from the same song by the same conversion, with only a folder
      // path in place of a remote one; both writers therefore save equal content.
      auto record = sync::as_analysis("/musique/" + *songs[i].album_id + "/" + songs[i].id + ".flac", songs[i],
                                      std::nullopt);
      // Done here because the clock is to cover writing, not preparation.
      imp::prepare_save(record);
      local.push_back(std::move(record));
    }
    std::vector<imp::FileAnalysisResult> remote;
    for (std::size_t i = at; i < end; ++i)
      if (auto record = sync::prepare_song(nullptr, dir.path() / "covers", 4, songs[i], rows))
        remote.push_back(std::move(*record));

    auto start = Clock::now();
    {
      // The surrounding braces destroy the writer before the clock is read, so its teardown counts
      // as import time. The order is begin, save, finish, commit: `finish` does the refresh inside
      // the same transaction.
      auto writer = imp::ChunkWriter::begin(*pool, 8);
      check(writer.has_value(), "begin");
      for (auto& record : local) check(writer->save(std::move(record), std::nullopt).has_value(), "import save");
      check(writer->finish().has_value(), "refresh");
      check(writer->commit().has_value(), "commit");
    }
    import_ms += ms_since(start);

    start = Clock::now();
    auto written = sync::write_chunk(*pool, 7, std::move(remote));
    // The count must equal the chunk's size. It also catches a song that `prepare_song` left out
    // above, which would make our side look faster by writing less.
    check(written && *written == end - at, "writer");
    writer_ms += ms_since(start);
  }
  // Both writers ran since the reset, so this is the longer of the import's and ours.
  const double write_lock_ms = lock_ms_since_reset();

  auto start = Clock::now();
  // A new object rather than `rows`, whose record of songs already seen comes from the first pass.
  // Here the stored rows are filled, so each song can be compared with its own.
  sync::RunRows again;
  again.stored = kal::repository::library::LibraryFilesRepository::indexed_by_path(*pool, 7).value();
  // An intermediate reading; the clock runs on, and the pass includes this time.
  const double stored_read_ms = ms_since(start);
  again.seen.reserve(songs.size());
  std::size_t changed = 0;
  for (const auto& s : songs)
    if (sync::prepare_song(nullptr, dir.path() / "covers", 4, s, again)) ++changed;
  const double unchanged_ms = ms_since(start);
  // A record returned by `prepare_song` means a song to write. Even one would show that the stored
  // fingerprint and the fresh one disagree on equal input.
  check(changed == 0, "unchanged pass wrote");

  // The server's ratings moved since the rows were written.
  for (auto& s : songs) s.user_rating = (static_cast<int>(*s.user_rating) + 1) % 6;
  Profile favourites_profile;
  // Without the variable this is the ordinary pool. With it the step runs on a single traced
  // connection, so its times are not comparable with those of a plain run.
  auto favourites_pool = std::getenv("KAL_BENCH_PROFILE") ? profiled(*pool, favourites_profile) : pool;
  start = Clock::now();
  auto applied = kal::service::external_server::feedback_service::apply_server_state(
      *favourites_pool, 4, 7, songs, kal::core::remote::Kind::Subsonic, {});
  const double favourites_ms = ms_since(start);
  check(applied.has_value(), "favourites");
  const double favourites_lock_ms = lock_ms_since_reset();
  // The usual sync: 1 % of the songs starred or rated anew.
  for (std::size_t i = 0; i < songs.size(); i += 100) {
    // Every hundredth song, 200 of 20,000. The rating wraps from 5 to 0, so it differs from the
    // stored one in each case.
    songs[i].starred = !songs[i].starred;
    songs[i].user_rating = (static_cast<int>(*songs[i].user_rating) + 1) % 6;
  }
  start = Clock::now();
  auto usual = kal::service::external_server::feedback_service::apply_server_state(
      *pool, 4, 7, songs, kal::core::remote::Kind::Subsonic, {});
  const double usual_ms = ms_since(start);
  check(usual.has_value(), "favourites, 1 %");
  // Read right after the step so that the writes of the split albums below do not enter the
  // figure.
  const double usual_lock_ms = lock_ms_since_reset();

  // 500 albums of 12 tracks, each reported as four pieces of 3 tracks under
  // four owners.
  std::vector<imp::FileAnalysisResult> split;
  for (int a = 0; a < 500; ++a)
    for (int t = 0; t < 12; ++t) {
      // The piece is t / 3: tracks 0 to 2 make piece 0, and 9 to 11 piece 3. For a = 2 and t = 7
      // the song is number 31: track 8 of "Album 2", in piece "r2-2". The four pieces share the
      // album title and differ in album id and artist.
      RemoteSong s = song_of(a * 12 + t, 12, "r");
      s.album_id = "r" + std::to_string(a) + "-" + std::to_string(t / 3);
      s.artist = "Interprète " + std::to_string(a) + "-" + std::to_string(t / 3);
      // Without an album artist the piece's own artist is left as its owner, which keeps the four
      // apart when they are written.
      s.album_artist.reset();
      // `song_of` changes the year with each song; one fixed year makes the pieces agree on it.
      s.year = 2001;
      auto record = sync::as_analysis(kal::core::remote::track_path(4, s), s, std::nullopt);
      imp::prepare_save(record);
      split.push_back(std::move(record));
    }
  for (std::size_t at = 0; at < split.size(); at += chunk) {
    // Moves the records out of `split`, which must not be read afterwards.
    std::vector<imp::FileAnalysisResult> part(std::make_move_iterator(split.begin() + at),
                                              std::make_move_iterator(split.begin() + std::min(split.size(), at + chunk)));
    check(sync::write_chunk(*pool, 9, std::move(part)).has_value(), "split albums");
  }
  // Leaves the writes that set up the split albums out of the regroup's lock figure.
  db::reset_longest_write_lock();
  const bool profile_steps = std::getenv("KAL_BENCH_PROFILE") != nullptr;
  Profile regroup_profile;
  auto regroup_pool = profile_steps ? profiled(*pool, regroup_profile) : pool;
  start = Clock::now();
  auto merged = kal::service::external_server::album_regroup::regroup(*regroup_pool, 9);
  const double regroup_ms = ms_since(start);
  // One merge for each of the 500 albums. Any other count is an error, not a slower result.
  check(merged && *merged == 500, merged ? fmt::format("regroup merged {}", *merged) : merged.error());

  const double regroup_lock_ms = lock_ms_since_reset();
  // Milliseconds over songs, times 1000, gives microseconds per song: 400 ms for 20,000 songs is
  // 20 µs.
  const double per_import = import_ms / songs_count * 1000;
  const double per_writer = writer_ms / songs_count * 1000;
  // For the figures with a fixed limit. The import column stays blank, and a value equal to the
  // limit counts as missed.
  const auto goal = [](const char* what, double ours, double limit) {
    std::printf("%-40s %10s %10.1f %8s  %5.0f ms %s\n", what, "", ours, "", limit, ours < limit ? "met" : "MISSED");
  };
  std::printf("remote rows: %d songs, %d albums\n", songs_count, songs_count / 10);
  std::printf("%-40s %10s %10s %8s  %s\n", "", "import", "ours", "ratio", "goal");
  std::printf("%-40s %10.1f %10.1f %7.2fx  1.10x %s\n", "write per song (us)", per_import, per_writer,
              per_writer / per_import, per_writer <= 1.1 * per_import ? "met" : "MISSED");
  goal("unchanged pass (ms)", unchanged_ms, 100);
  std::printf("%-40s %10s %10.1f\n", "  of which the stored rows read (ms)", "", stored_read_ms);
  goal("favourites, 1 % changed (ms)", usual_ms, 300);
  goal("favourites, every rating moved (ms)", favourites_ms, 300);
  goal("regroup of 500 albums in four (ms)", regroup_ms, 1000);
  goal("longest write lock, chunks (ms)", write_lock_ms, 250);
  goal("longest write lock, favourites 1 % (ms)", usual_lock_ms, 250);
  goal("longest write lock, favourites all (ms)", favourites_lock_ms, 250);
  goal("longest write lock, regroup (ms)", regroup_lock_ms, 250);
  // These counts come from the pass in which each rating had moved, not from the 1 % pass.
  std::printf("(%llu likes, %llu ratings changed)\n", static_cast<unsigned long long>(applied->first),
              static_cast<unsigned long long>(applied->second));
  // The 1 % pass is absent here, since it ran on the plain pool.
  if (profile_steps) {
    std::printf("favourites:\n");
    favourites_profile.print();
    std::printf("regroup:\n");
    regroup_profile.print();
  }
  pool->close();
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "remote_rows_bench: %s\n", e.what());
  return 1;
}
