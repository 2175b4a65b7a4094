// Remote songs into library rows on a real database file, through the
// import's own save: records, chunks, removal, favourites and ratings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "platform/db/pool.hpp"
#include "repository/library/library_files_repository.hpp"
#include "service/external_server/feedback_service.hpp"
#include "service/external_server/sync_service.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/statement_log.hpp"

namespace {

namespace db = kal::platform::db;
namespace sync = kal::service::external_server::sync_service;
namespace feedback = kal::service::external_server::feedback_service;
using kal::core::remote::Kind;
using kal::core::subsonic::catalog::RemoteSong;
using kal::entity::audio::AudioFormat;
using kal::test::exec;
using kal::test::text_of;

constexpr std::int64_t account = 4;
constexpr std::int64_t library = 7;

RemoteSong song_of(int i, const std::string& album = "") {
  RemoteSong s;
  s.id = "s" + std::to_string(i);
  s.album_id = album.empty() ? "al" + std::to_string(i / 10) : album;
  s.title = "Chanson " + std::to_string(i);
  s.artist = "Artiste " + std::to_string(i / 10);
  s.album = "Album " + std::to_string(i / 10);
  s.year = 2001;
  s.track = static_cast<std::uint16_t>(i % 10 + 1);
  s.duration = 181.5;
  s.suffix = "flac";
  s.size = 1000 + i;
  return s;
}

std::vector<RemoteSong> songs_of(int count) {
  std::vector<RemoteSong> out;
  for (int i = 0; i < count; ++i) out.push_back(song_of(i));
  return out;
}

// The match is on exact lower case: mp3 is known, MP3 and FLAC are not. Two suffixes, opus and
// oga, share the OGG format, and a song without a suffix is Unknown.
TEST(SyncRecord, AudioFormatOfSuffixes) {
  const std::pair<std::optional<std::string_view>, AudioFormat> cases[] = {
      {"mp3", AudioFormat::MP3},   {"MP3", AudioFormat::Unknown}, {"FLAC", AudioFormat::Unknown},
      {"opus", AudioFormat::OGG},  {"oga", AudioFormat::OGG},     {"m4a", AudioFormat::AAC},
      {"dsf", AudioFormat::DSF},   {"aiff", AudioFormat::Unknown}, {std::nullopt, AudioFormat::Unknown},
  };
  for (const auto& [suffix, format] : cases) EXPECT_EQ(sync::audio_format(suffix), format) << suffix.value_or("none");
}

// A server path wins over the title and is cut after its last slash of either kind. One that ends
// in a slash gives an empty name and does not fall back to the title. Without a path the name is
// title, dot and suffix, and a missing or empty suffix leaves the dot out as well.
TEST(SyncRecord, FileNames) {
  struct Case {
    std::optional<std::string> server_path, suffix;
    std::string expected;
  };
  const Case cases[] = {
      {"Music/Artist/01 - Song.flac", "flac", "01 - Song.flac"},
      {"C:\\Music\\song.mp3", "mp3", "song.mp3"},
      {"Music/Artist/", "mp3", ""},
      {std::nullopt, "mp3", "Song.mp3"},
      {std::nullopt, std::nullopt, "Song"},
      {std::nullopt, "", "Song"},
  };
  for (const auto& c : cases) {
    RemoteSong s;
    s.id = "x";
    s.title = "Song";
    s.server_path = c.server_path;
    s.suffix = c.suffix;
    EXPECT_EQ(sync::as_analysis("remote://1/_/x", s, std::nullopt).filename, c.expected)
        << c.server_path.value_or("none");
  }
}

TEST(SyncRecord, FieldsAndDefaults) {
  RemoteSong s = song_of(3);
  // The record keeps the signed -5 as its size, while the unsigned audio.file_size is held at 0; a
  // plain conversion would turn it into a huge number.
  s.size = -5;
  // A missing duration shows in two ways: audio.duration becomes 0, but the tag stays empty, so
  // unknown can still be told from zero. Missing channels count as stereo.
  s.duration.reset();
  s.channels.reset();
  s.user_rating = 4.5;
  const auto r = sync::as_analysis("remote://4/al0/s3", s, "/covers/c.jpg");
  EXPECT_EQ(r.path, "remote://4/al0/s3");
  EXPECT_EQ(r.audio.path, r.path);
  EXPECT_EQ(r.size, -5);
  EXPECT_EQ(r.audio.file_size, 0u);
  EXPECT_EQ(r.audio.duration, 0.0f);
  EXPECT_FALSE(r.audio.tags.duration);
  EXPECT_EQ(r.audio.channels, 2u);
  EXPECT_EQ(r.audio.tags.year, "2001");
  EXPECT_EQ(r.audio.tags.rating, 4.5);
  EXPECT_EQ(r.audio.tags.track_number, 4);
  EXPECT_EQ(r.extension, "flac");
  // modified_at carries the fingerprint of the song, not a file time. The row tests read the same
  // value back from library_files.
  EXPECT_EQ(r.modified_at, s.fingerprint());
  EXPECT_EQ(r.cover_path, "/covers/c.jpg");
  EXPECT_FALSE(r.audio.track_id);

  // Casting a double that does not fit an unsigned integer is undefined in C++, so the limits must
  // apply before the cast: 1e12 is held at the 32-bit maximum and NaN becomes 0.
  s.duration = 1e12;
  EXPECT_EQ(sync::as_analysis("p", s, std::nullopt).audio.tags.duration, 4294967295u);
  s.duration = std::nan("");
  EXPECT_EQ(sync::as_analysis("p", s, std::nullopt).audio.tags.duration, 0u);
}

// Every test works on its own database file in its own temporary folder, so rows, triggers and
// likes from one test do not reach the next.
class SyncRowsTest : public ::testing::Test {
 protected:
  // Library 7 belongs to account 4 through server_id, and both belong to profile 1, the profile
  // under which the tests insert and count likes.
  void SetUp() override {
    pool_ = kal::test::open_program_database(file());
    exec(*pool_,
         "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (4, 1, 'Nuage', 'http://s', 'u');"
         "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES (7, 1, 'Nuage', 4, 'f')");
  }
  void TearDown() override { pool_->close(); }
  std::filesystem::path file() const { return dir_.path() / "kalvestra.db"; }

  // One run's row work, as the sync driver does it: chunks of 100.
  struct Run {
    // Shared by all chunks of a run: stored is loaded once before the first song, seen and covers
    // grow as songs are prepared. Tests keep it after the run because seen is what remove_missing
    // compares with.
    sync::RunRows rows;
    // Counts songs really saved: neither an unchanged song nor one whose save was refused adds to
    // it.
    std::uint64_t written = 0;
  };
  // Indexes the stored rows by path, prepares the songs against that index and saves what remains
  // in chunks. It removes nothing; a test that wants stale rows gone passes rows.seen to
  // remove_missing afterwards.
  Run run(db::Pool& pool, const std::vector<RemoteSong>& songs) {
    Run r;
    if (auto stored = kal::repository::library::LibraryFilesRepository::indexed_by_path(pool, library))
      r.rows.stored = std::move(*stored);
    // 250 songs make chunks starting at 0, 100 and 200; std::min ends the last one after 50.
    for (std::size_t at = 0; at < songs.size(); at += 100) {
      std::vector<kal::service::library::import::FileAnalysisResult> records;
      // An unchanged song gives no record, so a chunk may hold fewer than 100 records or none.
      // write_chunk is called even then and has to succeed with an empty list.
      for (std::size_t i = at; i < std::min(songs.size(), at + 100); ++i)
        if (auto record = sync::prepare_song(nullptr, dir_.path() / "covers", account, songs[i], r.rows))
          records.push_back(std::move(*record));
      auto written = sync::write_chunk(pool, library, std::move(records));
      // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
      // that returns a Run. After a failure value_or adds 0 and the next chunk still runs.
      EXPECT_TRUE(written) << written.error();
      r.written += written.value_or(0);
    }
    return r;
  }
  // Takes everything after FROM, conditions included. The count comes back as text, hence the
  // quoted numbers in the comparisons.
  std::string count(const std::string& sql) { return text_of(*pool_, "SELECT count(*) FROM " + sql); }

  // Declared before pool_ so that it is destroyed after it: the folder must outlive the
  // connections to the file inside it.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

// Three runs over the same 250 songs: all new, all unchanged, then two songs touched of which one
// counts as changed.
TEST_F(SyncRowsTest, UnchangedRunWritesNothingAndAChangedTitleRewritesOneSong) {
  auto songs = songs_of(250);
  EXPECT_EQ(run(*pool_, songs).written, 250u);
  EXPECT_EQ(count("library_files WHERE library_id = 7 AND status = 'indexed'"), "250");
  EXPECT_EQ(count("library_albums WHERE library_id = 7"), "25");
  EXPECT_EQ(text_of(*pool_, "SELECT modified_at FROM library_files WHERE path = 'remote://4/al0/s3'"),
            songs[3].fingerprint());

  {
    // The second run goes through the log's own pool, opened on the same database with the same
    // options, so the statements checked below are those of this run.
    kal::test::StatementLog traced(pool_->connect_options());
    EXPECT_EQ(run(*traced.pool(), songs).written, 0u);
    // Stricter than a count of 0: even a BEGIN without any write would fail here, so an unchanged
    // run may not open an explicit transaction.
    for (const auto& sql : traced.take()) EXPECT_TRUE(sql.starts_with("SELECT")) << sql;
  }
  // The favourite mark and the rating are not part of the fingerprint.
  songs[5].starred = true;
  songs[5].user_rating = 3;
  songs[7].title = "Nouveau titre";
  // s5 and s7 both differ from the stored state, but s7 alone has a new fingerprint, hence 1 and
  // not 2.
  EXPECT_EQ(run(*pool_, songs).written, 1u);
  EXPECT_EQ(text_of(*pool_,
                    "SELECT t.title FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                    "WHERE f.path = 'remote://4/al0/s7'"),
            "Nouveau titre");
  EXPECT_EQ(count("library_files WHERE library_id = 7"), "250");
}

// The album id is part of the path, so a song that changes album looks like a new song plus a
// missing one. The run adds the new row and leaves the old one; remove_missing then takes the old
// one out.
TEST_F(SyncRowsTest, AMovedSongGetsANewPathAndTheOldRowsGo) {
  auto songs = songs_of(20);
  run(*pool_, songs);
  const std::string old_path = "'remote://4/al1/s12'";
  // These tables refer to the song by its path, so removal has to clear them by path along with
  // the library row.
  exec(*pool_, "INSERT INTO queue_tracks (queue_id, position, path, title) VALUES ('q', 0, " + old_path + ", 't');"
               "INSERT INTO track_liked (profil_id, path) VALUES (1, " + old_path + ");"
               "INSERT INTO offline_tracks (path, server_id) VALUES (" + old_path + ", 4)");
  // The first run has filled the cache row. Without this check the 0 expected after the removal
  // could pass on a row that was never there.
  ASSERT_EQ(count("library_cache WHERE path = " + old_path), "1");
  // Every song of album al1 moves to al9: its old album empties.
  for (int i = 10; i < 20; ++i) {
    songs[i].album_id = "al9";
    songs[i].album = "Album 9";
  }
  auto r = run(*pool_, songs);
  // s0 to s9 are unchanged and s10 to s19 are saved under al9. Until the removal the library holds
  // 30 files, of which the ten under al1 are not in seen.
  EXPECT_EQ(r.written, 10u);
  auto removed = sync::remove_missing(*pool_, library, r.rows.seen, "Nuage");
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(*removed, 10u);
  for (const char* table : {"library_files", "queue_tracks", "track_liked", "offline_tracks", "library_cache"})
    EXPECT_EQ(count(std::string(table) + " WHERE path = " + old_path), "0") << table;
  EXPECT_EQ(count("library_files WHERE path = 'remote://4/al9/s12'"), "1");
  EXPECT_EQ(count("library_albums WHERE library_id = 7 AND album_dir = 'remote://4/al1'"), "0");
  EXPECT_EQ(count("library_albums WHERE library_id = 7"), "2");
}

TEST_F(SyncRowsTest, AFailingSaveIsLoggedAndItsOldRowKept) {
  auto songs = songs_of(12);
  run(*pool_, songs);
  // Set up after the first run, when s4 already has its row, so saving it again is an UPDATE.
  // ABORT makes that statement fail with an error, as a real database refusal would.
  exec(*pool_,
       "CREATE TRIGGER refuse BEFORE UPDATE ON library_tracks WHEN NEW.title = 'Refusé' "
       "BEGIN SELECT RAISE(ABORT, 'refusé'); END");
  songs[4].title = "Refusé";
  songs[6].title = "Accepté";
  kal::test::LogLines log;
  auto r = run(*pool_, songs);
  // Both titles changed and share one chunk: s4 is refused and s6 still saved, so one bad song
  // does not cost the others their save.
  EXPECT_EQ(r.written, 1u);
  // The line names the file, not the path; with no server path that is the title plus the suffix.
  EXPECT_TRUE(log.contains("☁️  Morceau ignoré (Refusé.flac) : ")) << testing::PrintToString(log.lines());
  EXPECT_EQ(text_of(*pool_,
                    "SELECT t.title FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                    "WHERE f.path = 'remote://4/al0/s4'"),
            "Chanson 4");
  // A song counts as seen once it is listed, even if its save failed. Were seen filled on success
  // alone, s4 would be taken for missing here and its old row deleted.
  EXPECT_EQ(sync::remove_missing(*pool_, library, r.rows.seen, "Nuage").value(), 0u);
  EXPECT_EQ(count("library_files WHERE library_id = 7"), "12");
}

TEST_F(SyncRowsTest, RemovalOfNothingAndOfAnEmptyListing) {
  auto songs = songs_of(50);
  auto r = run(*pool_, songs);
  {
    // Nothing stale: an empty transaction, no album removed.
    kal::test::StatementLog traced(pool_->connect_options());
    EXPECT_EQ(sync::remove_missing(*traced.pool(), library, r.rows.seen, "Nuage").value(), 0u);
    const auto statements = traced.take();
    for (const auto& sql : statements) EXPECT_FALSE(sql.starts_with("DELETE")) << sql;
    EXPECT_EQ(std::count(statements.begin(), statements.end(), "COMMIT"), 1);
  }
  kal::test::LogLines log;
  // An empty set is taken as a listing that brought nothing, not as a server without songs: the
  // call succeeds, returns 0 and logs it. Without this rule all 50 songs would go.
  EXPECT_EQ(sync::remove_missing(*pool_, library, {}, "Nuage").value(), 0u);
  EXPECT_EQ(count("library_files WHERE library_id = 7"), "50");
  EXPECT_TRUE(log.contains("☁️  Aucun morceau listé : rien n'est retiré (Nuage)"));
  // Fewer songs listed: the others go.
  std::unordered_set<std::string> seen{"remote://4/al0/s0"};
  // One path is enough to make the listing count: s1 to s49 go, and of the five albums al0 alone
  // still has a song.
  EXPECT_EQ(sync::remove_missing(*pool_, library, seen, "Nuage").value(), 49u);
  EXPECT_EQ(count("library_albums WHERE library_id = 7"), "1");
}

TEST_F(SyncRowsTest, TheCoverlessFirstSongLeavesItsAlbumOpen) {
  // Without a client no cover is fetched, but a key is remembered only once asked for.
  sync::RunRows rows;
  RemoteSong first = song_of(0);
  RemoteSong second = song_of(1);
  second.cover_art = "cv-1";
  // Both songs are in al0, but this one has no cover_art. If it entered the album in covers, the
  // second song would find it settled and its cover would not be asked for.
  ASSERT_TRUE(sync::prepare_song(nullptr, dir_.path(), account, first, rows));
  EXPECT_FALSE(rows.covers.contains("al0"));
  ASSERT_TRUE(sync::prepare_song(nullptr, dir_.path(), account, second, rows));
  // The entry appears although the null client fetched nothing: it stands for an attempt, not for
  // a cover found.
  EXPECT_TRUE(rows.covers.contains("al0"));
  EXPECT_EQ(rows.seen.size(), 2u);
}

// Adds nothing to the fixture; it gives the favourites tests a suite name of their own.
class FavouritesTest : public SyncRowsTest {};

// One song per case, so index i is both the case and song si. Server ratings are rounded and held
// at 5: 4.5 and 7 both give 5. A stored 0.4 rounds to 0, which equals no rating, so a missing
// server rating leaves it as it is.
TEST_F(FavouritesTest, ServerStateAsLikesAndRatings) {
  struct Case {
    bool starred;
    std::optional<double> server_rating;
    bool liked_before;
    const char* rating_before;  // SQL literal
    bool liked_after;
    const char* rating_after;  // as text_of reads it
  };
  const Case cases[] = {
      {true, 4, true, "3", true, "4.0"},            // already liked: no like change
      {false, std::nullopt, true, "2", false, "NULL"},  // unliked; a missing rating clears 2
      {true, 4.5, false, "NULL", true, "5.0"},
      {false, std::nullopt, false, "NULL", false, "NULL"},
      {false, std::nullopt, false, "0.4", false, "0.4"},  // rounds to 0: untouched
      {false, 7, false, "5", false, "5.0"},               // held at 5: unchanged
  };
  std::vector<RemoteSong> songs;
  for (std::size_t i = 0; i < std::size(cases); ++i) songs.push_back(song_of(static_cast<int>(i)));
  // The songs are imported before marks are set on them, because the statements below need their
  // file and track rows to exist.
  run(*pool_, songs);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    songs[i].starred = c.starred;
    songs[i].user_rating = c.server_rating;
    const std::string path = "'" + kal::core::remote::track_path(account, songs[i]) + "'";
    exec(*pool_, std::string("UPDATE library_tracks SET rating = ") + c.rating_before +
                     " WHERE file_id = (SELECT id FROM library_files WHERE path = " + path + ")");
    if (c.liked_before) exec(*pool_, "INSERT INTO track_liked (profil_id, path) VALUES (1, " + path + ")");
  }
  // Returns two counts, likes changed and ratings changed. A song already in the server's state
  // adds to neither, which is why six cases give 2 and 3.
  auto changed = feedback::apply_server_state(*pool_, account, library, songs, Kind::Subsonic, {});
  ASSERT_TRUE(changed) << changed.error().text();
  EXPECT_EQ(changed->first, 2u);   // one unliked, one liked
  EXPECT_EQ(changed->second, 3u);  // 3 → 4, 2 → NULL, NULL → 5
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = "'" + kal::core::remote::track_path(account, songs[i]) + "'";
    EXPECT_EQ(count("track_liked WHERE profil_id = 1 AND path = " + path), cases[i].liked_after ? "1" : "0") << i;
    EXPECT_EQ(text_of(*pool_, "SELECT t.rating FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                              "WHERE f.path = " + path),
              cases[i].rating_after)
        << i;
  }
  // The new like refers to the song's cache row and names the account.
  EXPECT_EQ(text_of(*pool_, "SELECT source_id || ':' || (library_cache_id IS NOT NULL) FROM track_liked "
                            "WHERE path = 'remote://4/al0/s2'"),
            "4:1");
  // Again: nothing left to change.
  EXPECT_EQ(feedback::apply_server_state(*pool_, account, library, songs, Kind::Subsonic, {}).value(),
            (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

// The same three songs are applied for different server kinds, in this order because the DLNA call
// must leave the likes untouched for the Jellyfin call to start from s0 and s1.
TEST_F(FavouritesTest, KindsAndTheLeaveAloneSet) {
  auto songs = songs_of(3);
  run(*pool_, songs);
  exec(*pool_,
       "UPDATE library_tracks SET rating = 2;"
       "INSERT INTO track_liked (profil_id, path) VALUES (1, 'remote://4/al0/s0'), (1, 'remote://4/al0/s1')");
  songs[2].starred = true;
  songs[2].user_rating = 5;
  // DLNA: no favourite mark exists there; the likes are the user's own.
  EXPECT_EQ(feedback::apply_server_state(*pool_, account, library, songs, Kind::Dlna, {}).value(),
            (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(count("track_liked"), "2");
  // Jellyfin: likes applied, never a rating; s1 was liked during the sync.
  const std::unordered_set<std::string> keep{"s1"};
  // s0 is unliked and s2 liked, which makes 2. s1 is not starred on the server either, but its id
  // is in keep, so its like stays; the set holds song ids, not paths.
  EXPECT_EQ(feedback::apply_server_state(*pool_, account, library, songs, Kind::Jellyfin, keep).value(),
            (std::pair<std::uint64_t, std::uint64_t>{2, 0}));
  EXPECT_EQ(text_of(*pool_, "SELECT group_concat(path) FROM (SELECT path FROM track_liked ORDER BY path)"),
            "remote://4/al0/s1,remote://4/al0/s2");
  // s2 came with a server rating of 5 and still has 2, as do the others.
  EXPECT_EQ(count("library_tracks WHERE rating = 2"), "3");
  // A gone account changes nothing.
  EXPECT_EQ(feedback::apply_server_state(*pool_, 99, library, songs, Kind::Subsonic, {}).value(),
            (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

}  // namespace
