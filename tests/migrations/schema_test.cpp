// The schema a fresh data directory gets: its exact description, its default
// rows and the behaviour of its constraints and triggers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "migrations/schema_dump.hpp"
#include "platform/db/query.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
using kal::test::exec;
using kal::test::text_of;

// A file that cannot be opened gives an empty list and no error, so the caller has to check for
// that. A newline at the end of the file adds no empty last line.
std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets a new fixture object, and so its own directory and a database that went through
// the program's whole opening sequence. Tests can change or close it without affecting each other.
class FreshDatabase : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = kal::test::open_program_database(file_); }
  // Runs before the members are destroyed, so the database is closed while dir_ still exists. A
  // test that closes pool_ itself has to put an open one back.
  void TearDown() override { pool_->close(); }

  // The order of these members matters: file_ is built from dir_, and pool_ comes last so that it
  // is destroyed before the directory object.
  kal::test::TempDir dir_;
  fs::path file_ = dir_.path() / "kalvestra.db";
  std::shared_ptr<db::Pool> pool_;
};

// final_schema.txt is the reviewed description of every table, column,
// foreign key, CHECK, index and trigger after all migrations and the start-up
// indexes.
TEST_F(FreshDatabase, SchemaMatchesTheReviewedDescription) {
  const auto expected = read_lines(fs::path(KAL_SOURCE_DIR) / "tests/migrations/final_schema.txt");
  const auto actual = kal::test::describe_schema(*pool_);
  // KAL_WRITE_SCHEMA=<file> writes what this database holds, to review and
  // compare with the description.
  if (const char* out = std::getenv("KAL_WRITE_SCHEMA")) {
    // Written before the assertions, so the file is produced even when the comparison fails. Each
    // line ends with a newline, which lets read_lines give back the same list.
    std::ofstream file(out);
    for (const auto& line : actual) file << line << '\n';
  }
  // read_lines returns nothing for a missing file; stopping here points to the description and not
  // to a difference in the schema.
  ASSERT_FALSE(expected.empty());
  const std::size_t n = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Stops at the first difference, because one added or missing line shifts all that follow and
    // would report each of them. Adding 1 to the index gives the line number in final_schema.txt.
    ASSERT_EQ(actual[i], expected[i]) << "first difference at line " << i + 1;
  }
  // The loop covers only the common length. This catches the case where one list is the beginning
  // of the other, such as one extra trigger at the end.
  EXPECT_EQ(actual.size(), expected.size());
  // Holds whatever the description file says: a view added there and in a migration still fails
  // here.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'view'"), "0");
}

TEST_F(FreshDatabase, HoldsTheDefaultProfileAndQueueRows) {
  // The coalesce calls are needed because || with a NULL gives NULL, and group_concat skips NULL
  // values, so the row would vanish from the text. A "-" in the expected value therefore means
  // NULL: no avatar, no bio and no update time. A second profile would show up after a ";".
  EXPECT_EQ(
      text_of(
          *pool_,
          "SELECT group_concat(id || '|' || name || '|' || coalesce(avatar, '-') || '|' || color || '|' || "
          "coalesce(bio, '-') || '|' || is_active || '|' || role || '|' || coalesce(updated_at, '-'), ';') "
          "FROM profil"),
      "1|Default|-|#22c55e|-|1|admin|-");
  // The creation time differs between runs, so only its presence is checked.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM profil WHERE created_at IS NOT NULL"), "1");
  // Reads as profile 1, current index -1, not shuffled and repeat mode "off". Being the whole
  // table in one text, it also proves that there is just one queue row.
  EXPECT_EQ(text_of(*pool_,
                    "SELECT group_concat(profil_id || '|' || current_index || '|' || is_shuffled || '|' || "
                    "repeat_mode, "
                    "';') FROM queue_state"),
            "1|-1|0|off");

  // Every other table is empty.
  const auto tables = db::Query(
                          "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT IN "
                          "('profil', 'queue_state', '_kal_migrations', 'sqlite_sequence')")
                          .fetch_all<std::string>(*pool_)
                          .value();
  // Keeps the loop below from passing on an empty list, and has to be raised when a migration adds
  // a table. The four tables named in the query are not counted.
  EXPECT_EQ(tables.size(), 35u);
  // A table name cannot be a bound parameter, so it is joined into the SQL; the names come from
  // the schema itself.
  for (const auto& table : tables) EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM " + table), "0") << table;
}

TEST_F(FreshDatabase, RecordsEveryMigrationAsApplied) {
  const auto list = kal::migrations::embedded();
  // Adding a migration means changing this count and the version below. It is an ASSERT because
  // back() on an empty list is undefined.
  ASSERT_EQ(list.size(), 55u);
  EXPECT_EQ(list.back().version, 202612291000);
  // Built with the same separators as the query below, for example "1|first;2|second", so one
  // string comparison covers the count, the order and the descriptions.
  std::string expected;
  for (const auto& m : list) {
    if (!expected.empty()) expected += ';';
    expected += std::to_string(m.version) + "|" + std::string(m.description);
  }
  // A row that is marked as failed, has a negative time or a checksum of another length is
  // filtered out, which makes the two texts differ. The inner query sorts by version, so the
  // embedded list has to be in ascending order as well.
  EXPECT_EQ(text_of(*pool_,
                    "SELECT group_concat(version || '|' || description, ';') FROM "
                    "(SELECT * FROM _kal_migrations WHERE success = 1 AND execution_time >= 0 "
                    "AND length(checksum) = 48 ORDER BY version)"),
            expected);
}

// The first migration makes the migration table anew: word for word the table
// the runner makes on a new file, so both kinds of file hold the same one.
TEST_F(FreshDatabase, MigrationTableIsTheRunnersOwn) {
  kal::test::TempDir other;
  // Its one migration creates nothing, so the migration table in this second database can only
  // come from the runner.
  const db::MigrationSource trivial[] = {{202601010001, "trivial", "SELECT 1;"}};
  auto pool = kal::test::open_program_database(other.path() / "kalvestra.db", trivial);
  const char* sql = "SELECT sql FROM sqlite_schema WHERE name = '_kal_migrations'";
  EXPECT_EQ(text_of(*pool_, sql), text_of(*pool, sql));
  // text_of returns "NULL" when there is no row, so two databases that both lack the table would
  // pass the comparison above.
  EXPECT_NE(text_of(*pool_, sql), "NULL");
  pool->close();
}

// kal_lower is registered on the program's connections only: no object of the
// schema may need it, so a plain SQLite connection prepares every statement
// that fires a trigger.
TEST_F(FreshDatabase, NeedsNoFunctionOfTheProgram) {
  // lower() finds the name in any letter case, and the escaped underscore matches only an
  // underscore. Automatic indexes have no SQL text, so they never match.
  EXPECT_EQ(
      text_of(*pool_, "SELECT COUNT(*) FROM sqlite_schema WHERE lower(sql) LIKE '%kal\\_lower%' ESCAPE '\\'"),
      "0");
  // Closed first so that the file is then used through the plain connection alone.
  pool_->close();
  sqlite3* raw = nullptr;
  // Without the CREATE flag a wrong path is an error. With it, SQLite would make an empty database
  // at that path.
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // Preparing a statement also compiles the triggers it fires, so a function that this connection
  // does not know makes the prepare fail. The statements are never stepped: no row changes, and
  // values such as library 1 need not exist.
  const char* statements[] = {
      "INSERT INTO library_tracks (library_id, file_id, title, title_normalized) VALUES (1, 'f', 't', 't')",
      "DELETE FROM library_tracks",
      "INSERT INTO library_albums (library_id, artist_id, title, title_normalized) VALUES (1, 'a', 't', 't')",
      "DELETE FROM library_albums",
      "INSERT INTO library_artists (library_id, artist_id) VALUES (1, 'a')",
      "DELETE FROM library_artists",
      "INSERT INTO library_album_artists (library_id, library_album_id, artist_id) VALUES (1, 'b', 'a')",
      "DELETE FROM library_album_artists",
      "DELETE FROM profil",
      "DELETE FROM queue_state",
      "UPDATE playlists SET pinned = 0",
  };
  for (const char* sql : statements) {
    sqlite3_stmt* stmt = nullptr;
    // An EXPECT, so that one failing statement does not hide the others. stmt stays null after a
    // failure, and sqlite3_finalize accepts null.
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(raw);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(raw);
  // TearDown closes pool_, so it needs an open one again. This also opens a file whose migrations
  // are already applied.
  pool_ = kal::test::open_program_database(file_);
}

// Behaviour of the constraints and triggers: a script that sets the scene,
// one statement, the error text it must fail with ("" when it must succeed),
// then a query and its expected value.
struct Behaviour {
  // Becomes the test's name once characters other than letters and digits are replaced by "_". Two
  // names must still differ after that, since GoogleTest rejects duplicates.
  const char* name;
  // A std::string and not a literal, because some rows append their own statements to `catalogue`.
  std::string setup;
  // Run as a script, so it may hold several statements separated by semicolons.
  const char* statement;
  // Only a part of the message has to match. The texts raised by triggers are compared word for
  // word, so rewording one in a migration means changing it here too. It must not be null, because
  // the test reads its first character.
  const char* error;
  // Also run after an expected failure, to show that the rows are as they were. Nullable columns
  // go through coalesce, because a single NULL would turn the whole joined text into NULL. "--0-"
  // for the deleted cache entry means two cleared references, no recent file left and one more
  // cleared reference.
  const char* check;
  const char* expected;
};

// One library of the default profile with two artists, one album and three tracks. All the tracks
// and the album belong to a1, while a2 has none, so a change to a2's counters stands out. Parents
// are inserted before the rows that refer to them. It has to be defined above `behaviours`, which
// copies it while the globals of this file are initialised in order.
const std::string catalogue =
    "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
    "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES "
    "  ('a1', 'A', 'a', 'A'), ('a2', 'B', 'b', 'B');"
    "INSERT INTO library_artists (id, library_id, artist_id) VALUES ('la1', 1, 'a1'), ('la2', 1, 'a2');"
    "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir) VALUES "
    "  ('al1', 1, 'a1', 'Al', 'al', '/m/al');"
    "INSERT INTO library_files (id, library_id, path, filename) VALUES "
    "  ('f1', 1, '/m/al/1.flac', '1.flac'), ('f2', 1, '/m/al/2.flac', '2.flac'), ('f3', 1, '/m/al/3.flac', "
    "'3.flac');"
    "INSERT INTO library_tracks (id, library_id, file_id, artist_id, library_album_id, title, "
    "title_normalized) VALUES "
    "  ('t1', 1, 'f1', 'a1', 'al1', 'T1', 't1'), ('t2', 1, 'f2', 'a1', 'al1', 'T2', 't2'),"
    "  ('t3', 1, 'f3', 'a1', 'al1', 'T3', 't3');";

// Three groups split by spaces. "3/1/2 la1:1/3,la2:0/0 al1:3" reads as 3 tracks, 1 album and 2
// artists in the library, then albums/tracks for each library artist, then tracks for each album.
// Note that the library puts tracks first and the artists put albums first. The inner queries sort
// by id to keep the text stable, and "-" stands for no albums.
constexpr const char* counters =
    "SELECT (SELECT group_concat(total_tracks || '/' || total_albums || '/' || total_artists) FROM library) "
    "|| ' ' || "
    "(SELECT group_concat(id || ':' || total_albums || '/' || total_tracks, ',') FROM "
    "  (SELECT * FROM library_artists ORDER BY id)) || ' ' || "
    "(SELECT coalesce(group_concat(id || ':' || total_tracks, ','), '-') FROM (SELECT * FROM library_albums "
    "ORDER BY id))";

// Some rows work in pairs. Moving the default library clears the old one before setting the new
// one; the row before it shows that two defaults are refused even for a moment. Linking a2 to al1
// takes la2 from 0/0 to 1/3 and leaves the library at 3/1/2. In the removal case the link is made
// before the tracks, and la2 must end at 0/0, not below. Deleting an artist clears the references
// to it, which fails with a NOT NULL error while an album still names that artist.
const Behaviour behaviours[] = {
    {"admin profile stays", "", "DELETE FROM profil WHERE id = 1",
     "Impossible de supprimer le profil administrateur par défaut", "SELECT COUNT(*) FROM profil", "1"},
    {"default queue state stays", "", "DELETE FROM queue_state WHERE profil_id = 1",
     "Action interdite : Impossible de supprimer la config du profil par défaut",
     "SELECT COUNT(*) FROM queue_state", "1"},
    {"other queue state goes with its entries",
     "INSERT INTO profil (id, name) VALUES (2, 'P');"
     "INSERT INTO queue_state (profil_id) VALUES (2);"
     "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) VALUES ('q1', 2, 0, '/a', 'A');",
     "DELETE FROM queue_state WHERE profil_id = 2", "", "SELECT COUNT(*) FROM queue_tracks", "0"},
    {"deleting a profile cascades",
     "INSERT INTO profil (id, name) VALUES (2, 'P');"
     "INSERT INTO queue_state (profil_id) VALUES (2);"
     "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) VALUES ('q1', 2, 0, '/a', 'A');"
     "INSERT INTO library (id, profil_id, name) VALUES (5, 2, 'L');"
     "INSERT INTO playlists (profil_id, name) VALUES (2, 'P');"
     "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (3, 2, 'S', 'http://s', 'u');"
     "INSERT INTO offline_tracks (path, server_id) VALUES ('remote://3/a', 3);"
     "INSERT INTO podcasts (id, profil_id, feed_url, title) VALUES (1, 2, 'http://f', 'F');"
     "INSERT INTO podcast_episodes (podcast_id, guid, title, audio_url) VALUES (1, 'g', 'E', 'http://e');",
     "DELETE FROM profil WHERE id = 2", "",
     "SELECT (SELECT COUNT(*) FROM queue_tracks) + (SELECT COUNT(*) FROM library) + (SELECT COUNT(*) FROM "
     "playlists)"
     " + (SELECT COUNT(*) FROM media_servers) + (SELECT COUNT(*) FROM offline_tracks)"
     " + (SELECT COUNT(*) FROM podcast_episodes) + (SELECT COUNT(*) FROM queue_state WHERE profil_id = 2)",
     "0"},
    {"pin of an album and an artist at once", catalogue,
     "INSERT INTO library_pins (library_id, library_album_id, artist_id) VALUES (1, 'al1', 'a1')",
     "CHECK constraint failed", "SELECT COUNT(*) FROM library_pins", "0"},
    {"pin of nothing", catalogue, "INSERT INTO library_pins (library_id) VALUES (1)",
     "CHECK constraint failed", "SELECT COUNT(*) FROM library_pins", "0"},
    {"pin of one album", catalogue,
     "INSERT INTO library_pins (library_id, library_album_id) VALUES (1, 'al1')", "",
     "SELECT COUNT(*) FROM library_pins", "1"},
    {"second default library of a profile",
     "INSERT INTO library (id, profil_id, name, is_default) VALUES (1, 1, 'A', 1), (2, 1, 'B', 0);",
     "UPDATE library SET is_default = 1 WHERE id = 2", "UNIQUE constraint failed: library.profil_id",
     "SELECT group_concat(id || ':' || is_default) FROM library", "1:1,2:0"},
    {"moving the default library",
     "INSERT INTO library (id, profil_id, name, is_default) VALUES (1, 1, 'A', 1), (2, 1, 'B', 0);",
     "UPDATE library SET is_default = 0 WHERE id = 1; UPDATE library SET is_default = 1 WHERE id = 2", "",
     "SELECT group_concat(id || ':' || is_default) FROM library", "1:0,2:1"},
    {"library name once per profile", "INSERT INTO library (profil_id, name) VALUES (1, 'A');",
     "INSERT INTO library (profil_id, name) VALUES (1, 'A')", "UNIQUE constraint failed",
     "SELECT COUNT(*) FROM library", "1"},
    {"counters of a catalogue", catalogue, "SELECT 1", "", counters, "3/1/2 la1:1/3,la2:0/0 al1:3"},
    {"album-artist link adds the album's tracks", catalogue,
     "INSERT INTO library_album_artists (id, library_id, library_album_id, artist_id) VALUES ('laa', 1, "
     "'al1', 'a2')",
     "", counters, "3/1/2 la1:1/3,la2:1/3 al1:3"},
    {"album-artist link removal stops at zero",
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
     "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('a1', 'A', 'a', 'A'), ('a2', 'B', "
     "'b', 'B');"
     "INSERT INTO library_artists (id, library_id, artist_id) VALUES ('la1', 1, 'a1'), ('la2', 1, 'a2');"
     "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized) VALUES "
     "  ('al1', 1, 'a1', 'Al', 'al');"
     "INSERT INTO library_album_artists (id, library_id, library_album_id, artist_id) VALUES ('laa', 1, "
     "'al1', 'a2');"
     "INSERT INTO library_files (id, library_id, path, filename) VALUES ('f1', 1, '/1', '1'), ('f2', 1, "
     "'/2', '2');"
     "INSERT INTO library_tracks (id, library_id, file_id, artist_id, library_album_id, title, "
     "title_normalized) "
     "  VALUES ('t1', 1, 'f1', 'a1', 'al1', 'T', 't'), ('t2', 1, 'f2', 'a1', 'al1', 'T', 't');",
     "DELETE FROM library_album_artists", "", counters, "2/1/2 la1:1/2,la2:0/0 al1:2"},
    {"deleting tracks lowers the counters", catalogue, "DELETE FROM library_tracks WHERE id IN ('t1', 't2')",
     "", counters, "1/1/2 la1:1/1,la2:0/0 al1:1"},
    {"deleting the library cascades", catalogue,
     "INSERT INTO library_pins (library_id, artist_id) VALUES (1, 'a1');"
     "INSERT INTO playlists (id, profil_id, library_id, name) VALUES (1, 1, 1, 'P');"
     "INSERT INTO playlist_items (playlist_id, library_track_id) VALUES (1, 't1');"
     "INSERT INTO lyrics (track_id, source, fetched_at) VALUES ('t1', 'lrclib', 1);"
     "INSERT INTO batch_journal (id, library_id, kind) VALUES ('b', 1, 'rename');"
     "DELETE FROM library WHERE id = 1",
     "",
     "SELECT (SELECT COUNT(*) FROM library_tracks) || (SELECT COUNT(*) FROM library_albums) || "
     "(SELECT COUNT(*) FROM library_artists) || (SELECT COUNT(*) FROM library_files) || "
     "(SELECT COUNT(*) FROM library_pins) || (SELECT COUNT(*) FROM playlist_items) || (SELECT COUNT(*) FROM "
     "lyrics) || "
     "' ' || (SELECT coalesce(library_id, '-') FROM playlists) || (SELECT coalesce(library_id, '-') FROM "
     "batch_journal)",
     "0000000 --"},
    {"an artist still named by an album stays", catalogue, "DELETE FROM artists WHERE id = 'a1'",
     "NOT NULL constraint failed: library_albums.artist_id", "SELECT COUNT(*) FROM artists", "2"},
    {"deleting an artist clears the tracks' artist",
     catalogue + "INSERT INTO library_pins (library_id, artist_id) VALUES (1, 'a2');"
                 "UPDATE library_tracks SET artist_id = 'a2' WHERE id = 't3';",
     "DELETE FROM artists WHERE id = 'a2'", "",
     "SELECT (SELECT coalesce(artist_id, '-') FROM library_tracks WHERE id = 't3') || "
     "(SELECT COUNT(*) FROM library_pins) || (SELECT COUNT(*) FROM library_artists)",
     "-01"},
    {"albums of one title in two folders", catalogue,
     "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir) VALUES "
     "  ('al2', 1, 'a2', 'Al', 'al', '/m/al2')",
     "", "SELECT COUNT(*) FROM library_albums", "2"},
    {"albums of one title and artist in two folders", catalogue,
     "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir) VALUES "
     "  ('al2', 1, 'a1', 'Al', 'al', '/m/al2')",
     "UNIQUE constraint failed: library_albums.library_id, library_albums.artist_id, "
     "library_albums.title_normalized",
     "SELECT COUNT(*) FROM library_albums", "1"},
    {"albums without a folder never collide",
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
     "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('a1', 'A', 'a', 'A'), ('a2', 'B', "
     "'b', 'B');",
     "INSERT INTO library_albums (library_id, artist_id, title, title_normalized) VALUES "
     "  (1, 'a1', 'Al', 'al'), (1, 'a2', 'Al', 'al')",
     "", "SELECT COUNT(*) FROM library_albums WHERE length(id) = 32", "2"},
    {"any update of a playlist stamps it", "INSERT INTO playlists (id, profil_id, name) VALUES (1, 1, 'P');",
     "UPDATE playlists SET pinned = 0", "", "SELECT COUNT(*) FROM playlists WHERE updated_at IS NOT NULL",
     "1"},
    {"one remote id per server",
     "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (3, 1, 'S', 'http://s', 'u');"
     "INSERT INTO playlists (profil_id, name, server_id, remote_id) VALUES (1, 'A', 3, 'r');"
     "INSERT INTO playlists (profil_id, name) VALUES (1, 'L1'), (1, 'L2');",
     "INSERT INTO playlists (profil_id, name, server_id, remote_id) VALUES (1, 'B', 3, 'r')",
     "UNIQUE constraint failed: playlists.server_id, playlists.remote_id", "SELECT COUNT(*) FROM playlists",
     "3"},
    {"a track once per playlist",
     catalogue + "INSERT INTO playlists (id, profil_id, name) VALUES (1, 1, 'P');"
                 "INSERT INTO playlist_items (playlist_id, library_track_id) VALUES (1, 't1');",
     "INSERT INTO playlist_items (playlist_id, library_track_id) VALUES (1, 't1')",
     "UNIQUE constraint failed: playlist_items.playlist_id, playlist_items.library_track_id",
     "SELECT COUNT(*) FROM playlist_items", "1"},
    {"a station once per profile",
     "INSERT INTO radio_stations (profil_id, name, stream_url) VALUES (1, 'R', 'http://r');",
     "INSERT INTO radio_stations (profil_id, name, stream_url) VALUES (1, 'R2', 'http://r')",
     "UNIQUE constraint failed: radio_stations.profil_id, radio_stations.stream_url",
     "SELECT COUNT(*) FROM radio_stations", "1"},
    {"a feed once per profile",
     "INSERT INTO podcasts (profil_id, feed_url, title) VALUES (1, 'http://f', 'F');",
     "INSERT INTO podcasts (profil_id, feed_url, title) VALUES (1, 'http://f', 'G')",
     "UNIQUE constraint failed: podcasts.profil_id, podcasts.feed_url", "SELECT COUNT(*) FROM podcasts", "1"},
    {"deleting a cache entry",
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
     "INSERT INTO library_cache (id, path) VALUES (7, '/a');"
     "INSERT INTO library_files (id, library_id, cache_id, path, filename) VALUES ('f', 1, 7, '/a', 'a');"
     "INSERT INTO library_tracks (id, library_id, file_id, cache_id, title, title_normalized) "
     "  VALUES ('t', 1, 'f', 7, 'T', 't');"
     "INSERT INTO recent_files (profil_id, library_cache_id, path, last_played_at) VALUES (1, 7, '/a', 'x');"
     "INSERT INTO track_liked (profil_id, library_cache_id, path) VALUES (1, 7, '/a');",
     "DELETE FROM library_cache WHERE id = 7", "",
     "SELECT (SELECT coalesce(cache_id, '-') FROM library_files) || (SELECT coalesce(cache_id, '-') FROM "
     "library_tracks) || (SELECT COUNT(*) FROM recent_files) || (SELECT coalesce(library_cache_id, '-') FROM "
     "track_liked)",
     "--0-"},
    {"empty composer photo is kept", "",
     "INSERT INTO composer_images (name_key, image_url) VALUES ('bach', '')", "",
     "SELECT '[' || image_url || ']' FROM composer_images", "[]"},
    {"split rule loses its run",
     "INSERT INTO artist_check_runs (id) VALUES (4);"
     "INSERT INTO artist_split_rules (name_key, name, decision, source, run_id) VALUES ('a, b', 'A, B', "
     "'split', "
     "'musicbrainz', 4);",
     "DELETE FROM artist_check_runs", "", "SELECT coalesce(run_id, '-') FROM artist_split_rules", "-"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Behaviour. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Behaviour& b, std::ostream* os) {
  *os << b.name;
}

// Holds no state: the test body opens a database of its own for each row.
class Behaviours : public ::testing::TestWithParam<Behaviour> {};

// Runs one row of the table: the setup, then the statement, then the check query and SQLite's own
// checks. The new directory for each row means that fixed ids such as 1 or 'a1' cannot clash
// between rows.
TEST_P(Behaviours, HoldOnAFreshDatabase) {
  const Behaviour& b = GetParam();
  kal::test::TempDir dir;
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  // exec throws when the setup fails, so a broken setup is never taken for the error that the
  // statement is expected to give.
  if (!b.setup.empty()) exec(*pool, b.setup);
  // Goes to a connection directly and not through exec, because the failure has to be inspected
  // here. The acquired handle is a temporary that ends with this line, before the queries below
  // ask the pool for a connection.
  auto r = pool->acquire().value()->execute_script(b.statement);
  if (*b.error == '\0') {
    EXPECT_TRUE(r) << r.error().text();
  } else {
    // Must stop the test on an unexpected success, since the next line reads the error, which
    // exists only after a failure.
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find(b.error), std::string::npos) << r.error().text();
  }
  EXPECT_EQ(text_of(*pool, b.check), b.expected);
  // Run for failed statements as well. It catches cascades and triggers that give the expected
  // value but leave a row pointing to a missing parent.
  EXPECT_EQ(kal::test::database_checks(*pool), kal::test::healthy);
  pool->close();
}

INSTANTIATE_TEST_SUITE_P(Schema, Behaviours, ::testing::ValuesIn(behaviours),
                         [](const ::testing::TestParamInfo<Behaviour>& info) {
                           // Test names may hold only letters, digits and underscores: "a track
                           // once per playlist" becomes "a_track_once_per_playlist".
                           std::string name;
                           // The cast in the loop is needed because isalnum is undefined for
                           // negative values, which a plain char can have outside ASCII.
                           for (const char* c = info.param.name; *c; ++c)
                             name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
                           return name;
                         });

}  // namespace
