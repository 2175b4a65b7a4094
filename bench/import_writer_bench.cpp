// The import's writer alone, on one thread: 10,000 analysed records (1,000
// albums of 10 tracks, 300 artists, a tenth of the credits naming two, a
// fifth of the albums under an album artist, composers, genres) prepared
// before the clock starts, then saved into an empty library eight to a
// transaction through the chunk writer, the track indexes deferred as a
// first import defers them, then rebuilt. Prints the time per file (saves,
// commits, the rebuild), the bytes the commits handed to the log (also per
// MiB of the database) and, with KAL_BENCH_PROFILE=1, each statement's time,
// runs and virtual-machine steps, the costliest first. The database lives in
// KAL_BENCH_DIR (default /dev/shm), so the disk is not measured;
// KAL_BENCH_KEEP=1 keeps it; KAL_BENCH_DUMP=FILE writes the catalogue there
// (ids by natural keys, dates by their form), to compare two builds' rows.
//   import_writer_bench [files]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "migrations/migrations.hpp"
#include "platform/db/migrate.hpp"
#include "platform/db/query.hpp"
#include "platform/sqlite/wal_write_buffer.hpp"
#include "service/library/import/chunk_save.hpp"
#include "service/library/import/deferred_indexes.hpp"
#include "service/library/import/save_analysed.hpp"
#include "state/app_state.hpp"
#include "support/catalogue_dump.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
namespace imp = kal::service::library::import;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t library_id = 1;
// Records per transaction; the KiB-a-commit figure also derives its number of commits from it.
constexpr std::size_t chunk = 8;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const genres[] = {"Rock", "Jazz", "Électro", "Classique", "Pop", "Folk", "Métal", "Soul"};

// Builds record `i` from arithmetic on `i` alone, so each run saves the same data. Record 13 is
// track 4 of "Album 1" by "Artiste 1 feat. Invité 13", under album artist "Groupe 1", year 1971,
// genre Jazz, with no composer and no rating.
imp::FileAnalysisResult record_of(int i) {
  const int album = i / 10;
  // Wraps after 300 albums, so album 300 belongs to artist 0 again and artists recur across
  // albums.
  const int artist = album % 300;
  const std::string artist_name = "Artiste " + std::to_string(artist) + (artist % 3 == 0 ? " Été" : "");
  const std::string album_name = "Album " + std::to_string(album) + (album % 4 == 0 ? " (Remasterisé)" : "");
  imp::FileAnalysisResult r;
  r.filename = std::to_string(i % 10 + 1) + " Chanson " + std::to_string(i) + ".flac";
  r.path = "/musique/" + artist_name + "/" + album_name + "/" + r.filename;
  r.extension = "flac";
  r.size = 20'000'000 + i;
  r.modified_at = std::to_string(1'700'000'000 + i);
  r.cover_path = "/covers/albums/full/" + std::to_string(album) + ".jpg";
  auto& a = r.audio;
  a.path = r.path;
  a.audio_format = kal::entity::audio::AudioFormat::FLAC;
  a.file_size = static_cast<std::uint64_t>(r.size);
  a.duration = 180.5f + static_cast<float>(i % 60);
  a.bits_per_sample = album % 5 == 0 ? 24 : 16;
  a.bitrate = 900;
  a.sample_rate = album % 5 == 0 ? 96000 : 44100;
  a.channels = 2;
  auto& t = a.tags;
  t.title = "Chanson " + std::to_string(i) + (i % 7 == 0 ? " — version Ça" : "");
  t.artist = i % 10 == 3 ? artist_name + " feat. Invité " + std::to_string(i % 50) : artist_name;
  t.album = album_name;
  // Albums 1, 6, 11 and so on; modulo 40 they share eight names, from "Groupe 1" to "Groupe 36".
  if (album % 5 == 1) t.album_artist = "Groupe " + std::to_string(album % 40);
  t.year = std::to_string(1970 + album % 50);
  t.genre = genres[album % 8];
  t.track_number = static_cast<std::uint16_t>(i % 10 + 1);
  t.disc_number = 1;
  // Only multiples of 3 get here, so modulo 90 leaves 30 distinct composers.
  if (i % 3 == 0) t.composer = "Compositeur " + std::to_string(i % 90);
  if (i % 11 == 0) t.rating = 80;
  // Done here, while the records are built, so its cost stays out of the timed saves.
  imp::prepare_save(r);
  return r;
}

// Sums time and runs by SQL text. The text keeps its placeholders, so runs with different bound
// values, or the same statement prepared twice, share one slot.
struct Profile {
  struct Slot {
    double ms = 0;
    int runs = 0;
  };
  std::map<std::string, Slot> by_sql;
  // SQLite's trace callback, static because the C interface takes a plain function pointer; `self`
  // is the Profile given at registration. `ns` points to the run time in nanoseconds: 2,500,000
  // adds 2.5 ms.
  static int on(unsigned, void* self, void* stmt, void* ns) {
    auto& slot = static_cast<Profile*>(self)->by_sql[sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))];
    slot.ms += static_cast<double>(*static_cast<sqlite3_int64*>(ns)) / 1e6;
    ++slot.runs;
    return 0;
  }
};

// The statements cached on `handle`, with their steps so far.
std::map<std::string, int> vm_steps(sqlite3* handle) {
  // Walks the statements still prepared on the connection; finalised ones are gone and add
  // nothing. Those with equal text are summed, and the last argument 0 leaves SQLite's counters
  // unreset.
  std::map<std::string, int> out;
  for (sqlite3_stmt* s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s))
    out[sqlite3_sql(s)] += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0);
  return out;
}

std::int64_t bytes_of(const fs::path& p) {
  // The error code form does not throw: a missing file, such as a log already removed at close,
  // counts as 0 bytes.
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(n);
}

}  // namespace

// The try covers the whole body, so the locals are destroyed, and the folder cleaned up, before
// the handler prints the error.
int main(int argc, char** argv) try {
  const int files = argc > 1 ? std::stoi(argv[1]) : 10'000;
  const char* where = std::getenv("KAL_BENCH_DIR");
  // The process id keeps simultaneous runs in separate folders.
  const fs::path dir = fs::path(where && *where ? where : "/dev/shm") /
                       ("kal-writer-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Declared before the pool, so it is destroyed after it and the folder goes only once the pool
  // is gone. The removal takes an error code because a destructor must not throw.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      if (const char* keep = std::getenv("KAL_BENCH_KEEP"); keep && std::string(keep) == "1") {
        std::fprintf(stderr, "kept: %s\n", p.c_str());
        return;
      }
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{dir};
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  const fs::path database = dir / "kalvestra.db";

  // One connection for the writer, so the profile sees every statement.
  static const db::Migrator migrator(kal::migrations::embedded());
  db::PoolOptions one;
  one.max_connections = 1;
  auto pool = kal::state::open_database("sqlite:" + database.string() + "?mode=rwc", migrator, one);
  if (!pool) throw std::runtime_error(pool.error().text());
  // The records are saved under this library id, so its row goes in first, before the trace and
  // the clock start.
  if (auto r = db::Query("INSERT INTO library (id, profil_id, name) VALUES (?, 1, 'Bench')")
                   .bind(library_id)
                   .execute(**pool);
      !r)
    throw std::runtime_error(r.error().text());

  // Optional SQL run before the clock and the trace. With a single connection, a setting it makes
  // there applies to the writer too.
  if (const char* x = std::getenv("KAL_EXPERIMENT_SQL"))
    if (auto r = db::Query(x).execute(**pool); !r) throw std::runtime_error(r.error().text());
  std::vector<imp::FileAnalysisResult> records;
  records.reserve(static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) records.push_back(record_of(i));

  // Being set is enough, whatever the value.
  const bool profiling = std::getenv("KAL_BENCH_PROFILE") != nullptr;
  Profile profile;
  sqlite3* handle = nullptr;
  {
    // The inner block hands the pool's only connection back before the writer needs it. The raw
    // handle is kept for reading the step counts, so that must happen before the pool closes.
    auto conn = (*pool)->acquire();
    if (!conn) throw std::runtime_error(conn.error().text());
    handle = (*conn)->handle();
    if (profiling) sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, &Profile::on, &profile);
  }

  // The counter already includes what opening the database wrote, so later figures are differences
  // from this value.
  const auto log_start = kal::platform::sqlite::log_bytes_written();
  const auto start = Clock::now();
  double save_ms = 0, commit_ms = 0, rebuild_ms = 0;
  std::uint64_t chunks_log = 0;
  {
    // Its construction is inside the total but in none of the three parts, so these can add up to
    // less than the total.
    imp::DeferredTrackIndexes deferred(*pool, library_id, static_cast<std::uint64_t>(files));
    for (std::size_t at = 0; at < records.size(); at += chunk) {
      const auto began = Clock::now();
      auto writer = imp::ChunkWriter::begin(**pool, library_id);
      if (!writer) throw std::runtime_error(writer.error().text());
      // Moving empties the records but leaves the vector's size, which the loop bounds and the
      // commit count below rely on. The last chunk may be short: 10 records make chunks of 8 and
      // 2.
      for (std::size_t i = at; i < std::min(records.size(), at + chunk); ++i)
        if (auto saved = writer->save(std::move(records[i]), std::nullopt); !saved)
          throw std::runtime_error(saved.error());
      // Comes after the chunk's last save and before the commit; its time counts as saving.
      if (auto r = writer->finish(); !r) throw std::runtime_error(r.error());
      const auto committing = Clock::now();
      save_ms += ms_since(began);
      if (auto r = writer->commit(); !r) throw std::runtime_error(r.error().text());
      commit_ms += ms_since(committing);
    }
    // Read before the rebuild, so the per-commit figure holds the chunks' writes alone, while the
    // log total also includes the rebuild's.
    chunks_log = kal::platform::sqlite::log_bytes_written() - log_start;
    const auto rebuilding = Clock::now();
    // Called explicitly so that the rebuild can be timed on its own.
    deferred.restore();
    rebuild_ms = ms_since(rebuilding);
  }
  const double total_ms = ms_since(start);
  const auto log_bytes = kal::platform::sqlite::log_bytes_written() - log_start;
  // Read before the dump, whose own queries would otherwise add to the counts.
  const auto steps = vm_steps(handle);
  if (const char* to = std::getenv("KAL_BENCH_DUMP"); to && *to) {
    std::FILE* out = std::fopen(to, "w");
    if (!out) throw std::runtime_error(std::string("cannot write ") + to);
    const auto text = kal::test::dump_catalogue(**pool, dir, dir / "covers");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  (*pool)->close();
  const auto db_bytes = bytes_of(database) + bytes_of(database.string() + "-wal");

  // Turns total milliseconds into microseconds per file: with 10,000 files it is 0.1, so 250 ms
  // print as 25 us.
  const double per = 1000.0 / files;
  std::printf("import writer: %d files, one thread\n", files);
  std::printf("  saves     %8.1f ms  %6.1f us per file\n", save_ms, save_ms * per);
  std::printf("  commits   %8.1f ms  %6.1f us per file\n", commit_ms, commit_ms * per);
  std::printf("  rebuild   %8.1f ms  %6.1f us per file\n", rebuild_ms, rebuild_ms * per);
  std::printf("  total     %8.1f ms  %6.1f us per file (%.0f files/s)\n", total_ms, total_ms * per,
              files / (total_ms / 1000));
  // The commit count is rounded up: 10,000 records give 1250, and 10 give (10 + 7) / 8 = 2.
  std::printf("  log       %8.1f MiB, %.2f MiB per MiB of the database (%.1f MiB); the chunks %.1f MiB, "
              "%.1f KiB a commit\n",
              log_bytes / 1048576.0,
              db_bytes > 0 ? static_cast<double>(log_bytes) / static_cast<double>(db_bytes) : 0.0,
              db_bytes / 1048576.0, chunks_log / 1048576.0,
              chunks_log / 1024.0 / static_cast<double>((records.size() + chunk - 1) / chunk));
  if (profiling) {
    // The map is ordered by SQL text, so its entries are copied out to be sorted by time.
    std::vector<std::pair<std::string, Profile::Slot>> rows(profile.by_sql.begin(), profile.by_sql.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
    std::printf("  %9s %7s %9s  statement\n", "ms", "runs", "VM steps");
    for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 25); ++i) {
      // A statement that was timed but no longer prepared when the steps were read prints -1.
      const auto it = steps.find(rows[i].first);
      std::printf("  %9.1f %7d %9d  %.150s\n", rows[i].second.ms, rows[i].second.runs,
                  it == steps.end() ? -1 : it->second, rows[i].first.c_str());
    }
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "import_writer_bench: %s\n", e.what());
  return 1;
}
