/*
 * Opens real database files and checks what the opening does in turn: a file from an older version
 * is copied to a backup, the migrations run, then the startup indexes are created. A failed backup
 * or index is logged and the opening goes on, while a file newer than the program is refused. To
 * get an older or newer file, a test opens it with one short list of migrations and then again
 * with another. The outcome is read from the files left in the folder and from the lines logged
 * since a LogMark. Database addresses and the registry of cancel flags are tested apart.
 */
#include "state/app_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "migrations/migrations.hpp"
#include "platform/db/query.hpp"
#include "state/database_url.hpp"
#include "state/startup_indexes.hpp"
#include "support/log_mark.hpp"
#include "support/process.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
using db::Query;
using kal::state::AppState;
using kal::test::LogEnvironment;
using kal::test::LogMark;

KAL_TEST_ENVIRONMENT(new LogEnvironment);

// The version number matters beyond the order: it is also part of the name of the backup made when
// a file at this version is upgraded.
const db::MigrationSource m1{202601010001, "create a",
                             "CREATE TABLE a (v INTEGER); INSERT INTO a VALUES (1);"};
const db::MigrationSource m2{202601020001, "create b", "CREATE TABLE b (v INTEGER);"};

// The mode rwc lets SQLite create the file when it is missing, though not the folders above it.
std::string url_of(const fs::path& file) {
  return "sqlite:" + file.string() + "?mode=rwc";
}

// The list stands for what the running program knows. Opening with {m1} and then {m1, m2} plays an
// upgrade; the reverse plays an older program meeting a newer file.
std::expected<AppState, db::DbError> open_with(const fs::path& file,
                                               std::initializer_list<db::MigrationSource> list) {
  const std::vector<db::MigrationSource> sources(list);
  const db::Migrator migrator(sources);
  return AppState::open(url_of(file), migrator);
}

// Opens read-only, so looking at a backup neither changes it nor creates a missing one. The result
// is empty when the file cannot be opened, and also when the table has no rows, since MAX then
// gives NULL.
std::optional<std::int64_t> max_version(const fs::path& file) {
  auto pool = db::Pool::open(db::ConnectOptions::from_url("sqlite:" + file.string() + "?mode=ro").value());
  if (!pool) return std::nullopt;
  return Query("SELECT MAX(version) FROM _kal_migrations")
      .fetch_one<std::optional<std::int64_t>>(**pool)
      .value();
}

void write(const fs::path& file, std::string_view text) {
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // when the next line runs. An existing file is replaced.
  std::ofstream(file, std::ios::binary) << text;
}

// Uses the real embedded migrations, where most tests here pass their own short list. A new file
// has no earlier content, so neither a backup nor its log line may appear.
TEST(AppState, FreshDirectoryGetsAMigratedPrivateFile) {
  kal::test::TempDir dir;
  const fs::path file = dir.path() / "kalvestra.db";
  LogMark log;
  auto state = AppState::open(url_of(file));
  ASSERT_TRUE(state) << state.error().text();

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Each embedded migration must have left a row marked as successful, not merely have been
  // started.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM _kal_migrations WHERE success")
                .fetch_one<std::int64_t>(*state->pool)
                .value(),
            static_cast<std::int64_t>(kal::migrations::embedded().size()));
  EXPECT_TRUE(Query("SELECT COUNT(*) FROM settings").fetch_one<std::int64_t>(*state->pool));
  ASSERT_TRUE(state->dlna_server);
  // The holder is always created, but the server inside it is not started by the opening.
  EXPECT_FALSE(state->dlna_server->server);
  ASSERT_TRUE(state->batch_registry);
  EXPECT_TRUE(state->batch_registry->flags.empty());

  const std::string lines = log.since();
  EXPECT_NE(lines.find("✅ Migrations terminées avec succès !"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("💾"), std::string::npos) << lines;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".bak")) << entry.path();
  }
}

// The path is what stands between "sqlite:" and the first question mark, so
// "sqlite:rel/x.db?a=b?c" gives rel/x.db. In-memory databases, empty paths and other schemes have
// no file, hence no path.
TEST(AppState, BasePath) {
  struct Case {
    const char* url;
    std::optional<fs::path> path;
  };
  const Case cases[] = {
      {"sqlite:/home/u/db.sqlite?mode=rwc", fs::path("/home/u/db.sqlite")},
      {"sqlite:/home/u/db.sqlite", fs::path("/home/u/db.sqlite")},
      {"sqlite:rel/x.db?a=b?c", fs::path("rel/x.db")},
      {"sqlite::memory:", std::nullopt},
      {"sqlite:", std::nullopt},
      {"sqlite:?mode=rwc", std::nullopt},
      {"file:/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kal::state::base_path(c.url), c.path) << c.url;
}

TEST(AppState, DatabaseUrl) {
  kal::test::TempDir dir;
  // Kept as a string, because the setenv calls below may invalidate the pointer that getenv
  // returns.
  const std::string saved = std::getenv("XDG_DATA_HOME");
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  EXPECT_EQ(kal::state::get_database_url("com.zembraloque.kalvestra", "kalvestra.db"),
            "sqlite:" + (dir.path() / "data/com.zembraloque.kalvestra").string() + "/kalvestra.db?mode=rwc");
  // Asking for the address also creates the folder, which SQLite would not do by itself.
  EXPECT_TRUE(fs::is_directory(dir.path() / "data/com.zembraloque.kalvestra"));

  // A plain file where a folder is needed makes the creation fail. The address is still returned
  // and the error only logged; the failure then shows when the database is opened.
  write(dir.path() / "plain", "x");
  setenv("XDG_DATA_HOME", (dir.path() / "plain").c_str(), 1);
  LogMark log;
  EXPECT_EQ(kal::state::get_database_url("app", "f.db"),
            "sqlite:" + (dir.path() / "plain/app").string() + "/f.db?mode=rwc");
  EXPECT_NE(log.since().find("[ERROR] Impossible de créer le dossier AppData: "), std::string::npos)
      << log.since();
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// The backup is named after the version the file had before the upgrade, here m1's, and not the
// one it is brought to.
TEST(AppState, AnOlderFileIsBackedUpOnceThenMigrated) {
  kal::test::TempDir dir;
  const fs::path file = dir.path() / "kalvestra.db";
  ASSERT_TRUE(open_with(file, {m1}));
  const fs::path backup = dir.path() / "kalvestra.db.avant-202601010001.bak";
  // Earlier backups of this file go; other files stay.
  write(dir.path() / "kalvestra.db.avant-202501010001.bak", "old");
  // Near misses of the cleanup pattern: another base name, a version that is not a number, an
  // extra ending, or no version at all. A looser match would delete files that are not this
  // database's backups.
  const char* kept[] = {"notes.avant-x.bak", "kalvestra.db.avant-x.bak", "notes.avant-1.bak.old", "notes.bak",
                        "other.db.avant-202501010001.bak"};
  for (const char* name : kept) write(dir.path() / name, "keep");
  // The target name is already taken by something that is not a database, so the version read from
  // the backup later proves that it was really replaced.
  write(backup, "an earlier copy under the same name");
  write(dir.path() / ".kalvestra.db.avant-202501010001.a1b2c3", "left by an interrupted copy");

  LogMark log;
  auto state = open_with(file, {m1, m2});
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(Query("SELECT MAX(version) FROM _kal_migrations").fetch_one<std::int64_t>(*state->pool).value(),
            m2.version);

  EXPECT_FALSE(fs::exists(dir.path() / "kalvestra.db.avant-202501010001.bak"));
  EXPECT_FALSE(fs::exists(dir.path() / ".kalvestra.db.avant-202501010001.a1b2c3"));
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  // The copy is the file as it was before the upgrade.
  EXPECT_EQ(max_version(backup), m1.version);
  struct stat st {};
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  // The copy holds the same data as the database, so it must be just as private.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(log.since().find("[INFO] 💾 Base sauvegardée avant migration : " + backup.string() + "\n"),
            std::string::npos)
      << log.since();

  // Up to date now: no second backup.
  state->pool->close();
  // A second mark, so the backup line of the first opening is not counted again.
  LogMark again;
  ASSERT_TRUE(open_with(file, {m1, m2}));
  EXPECT_EQ(again.since().find("💾"), std::string::npos);
  // Still m1: a needless second copy would have put the upgraded file in place of the old one.
  EXPECT_EQ(max_version(backup), m1.version);
}

// A single quote ends a string in SQL, so a path placed in a statement unescaped would break it.
// The copy must work for such folders too.
TEST(AppState, AQuoteInThePathStillGetsABackup) {
  kal::test::TempDir dir;
  const fs::path folder = dir.path() / "l'album";
  fs::create_directories(folder);
  const fs::path file = folder / "kalvestra.db";
  ASSERT_TRUE(open_with(file, {m1}));
  ASSERT_TRUE(open_with(file, {m1, m2}));
  EXPECT_EQ(max_version(folder / "kalvestra.db.avant-202601010001.bak"), m1.version);
}

// A backup is a precaution, not a condition: the user must still be able to open the database when
// it cannot be made.
TEST(AppState, AFailedBackupIsLoggedAndTheMigrationsRun) {
  kal::test::TempDir dir;
  const fs::path file = dir.path() / "kalvestra.db";
  ASSERT_TRUE(open_with(file, {m1}));
  // The backup's name is taken by a folder that cannot be replaced.
  fs::create_directories(dir.path() / "kalvestra.db.avant-202601010001.bak" / "inside");
  // An older backup that the cleanup would normally remove; here it may be the last good copy.
  write(dir.path() / "kalvestra.db.avant-202501010001.bak", "old");

  LogMark log;
  auto state = open_with(file, {m1, m2});
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(Query("SELECT MAX(version) FROM _kal_migrations").fetch_one<std::int64_t>(*state->pool).value(),
            m2.version);
  const std::string lines = log.since();
  EXPECT_NE(lines.find("[ERROR] ⚠️ Sauvegarde impossible avant migration ("), std::string::npos) << lines;
  EXPECT_NE(lines.find(") — on continue, la migration reste transactionnelle\n"), std::string::npos) << lines;
  // The earlier backup stays when no new one was made; no temporary file is left.
  EXPECT_TRUE(fs::exists(dir.path() / "kalvestra.db.avant-202501010001.bak"));
  // Unfinished copies are named with a leading dot before the database's name; a failed attempt
  // has to clear its own away.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kalvestra.db")) << entry.path();
  }
}

// The file has m2 applied but the list stops at m1. Going on with an unknown schema could damage
// data, so the opening fails and names the version it does not know.
TEST(AppState, ANewerFileIsRefusedUnchangedWithoutBackup) {
  kal::test::TempDir dir;
  const fs::path file = dir.path() / "kalvestra.db";
  ASSERT_TRUE(open_with(file, {m1, m2}));
  // The state opened above was a temporary and is already gone, so these bytes are compared with a
  // file that no test connection is still using.
  const std::string before = kal::test::read_file(file);

  auto state = open_with(file, {m1});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().kind, db::ErrorKind::Migrate);
  EXPECT_EQ(state.error().migrate, db::MigrateKind::VersionMissing);
  EXPECT_EQ(state.error().version, m2.version);
  // A byte for byte comparison: even a harmless write before the refusal would fail it.
  EXPECT_EQ(kal::test::read_file(file), before);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".bak")) << entry.path();
  }
}

// Two kinds of failure: a scheme that is not SQLite is rejected as a configuration error, while a
// missing parent folder is reported by SQLite itself, as code 14.
TEST(AppState, UnusableAddressesFailTheOpening) {
  kal::test::TempDir dir;
  auto scheme = AppState::open("postgres://localhost/db");
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error().kind, db::ErrorKind::Configuration);
  auto missing = AppState::open(url_of(dir.path() / "no" / "such" / "kalvestra.db"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "error returned from database: (code: 14) unable to open database file");
}

TEST(AppState, StartupIndexesWarnAndGoOn) {
  kal::test::TempDir dir;
  // The columns are those the indexes need. Albums x and y share library 1, artist a and the title
  // "same", so a unique index over these three columns cannot be built.
  const db::MigrationSource tables{
      202601010001, "tables",
      "CREATE TABLE library_tracks (id TEXT, library_id INTEGER, file_id TEXT, cache_id INTEGER, play_count "
      "INTEGER,"
      " artist_id TEXT, library_album_id TEXT, disc_number INTEGER, track_number INTEGER, title_normalized TEXT,"
      " sample_rate INTEGER, last_played_at DATETIME, rating REAL, duration REAL, created_at DATETIME);"
      "CREATE TABLE library_albums (id TEXT, library_id INTEGER, artist_id TEXT, genre TEXT, "
      "title_normalized TEXT);"
      "CREATE TABLE library_artists (library_id INTEGER, artist_id TEXT);"
      "CREATE TABLE library_track_artists (library_track_id TEXT, artist_id TEXT, library_id INTEGER);"
      "CREATE INDEX idx_lta_library_track ON library_track_artists(library_id, library_track_id);"
      "CREATE TABLE library_files (path TEXT);"
      "CREATE TABLE library_cache (genre TEXT);"
      "INSERT INTO library_albums VALUES ('x', 1, 'a', NULL, 'same'), ('y', 1, 'a', NULL, 'same');"};
  LogMark log;
  auto state = open_with(dir.path() / "kalvestra.db", {tables});
  ASSERT_TRUE(state) << state.error().text();
  const std::string lines = log.since();
  const std::string warning =
      "[WARN] Index creation warning: error returned from database: (code: 2067) UNIQUE constraint failed: "
      "library_albums.library_id, library_albums.artist_id, library_albums.title_normalized\n";
  EXPECT_NE(lines.find(warning), std::string::npos) << lines;
  // The first and last occurrence are the same, so there was exactly one warning and the other
  // statements went through.
  EXPECT_EQ(lines.find("Index creation warning"), lines.rfind("Index creation warning")) << lines;

  auto names =
      Query("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite%' ORDER BY name")
          .fetch_all<std::string>(*state->pool)
          .value();
  // Of the 23 statements one fails on the duplicate albums, which leaves 22 indexes, counting the
  // one the migration had already created. Names starting with sqlite are left out because SQLite
  // makes those itself.
  EXPECT_EQ(names.size(), 22u) << testing::PrintToString(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "idx_la_compat_0_2_4"), 0);
  // The index of that name made earlier stays as it was.
  EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'idx_lta_library_track'")
                .fetch_one<std::string>(*state->pool)
                .value(),
            "CREATE INDEX idx_lta_library_track ON library_track_artists(library_id, library_track_id)");
  EXPECT_EQ(kal::state::startup_index_statements().size(), 23u);
}

// The flag handed out by add is the one that cancel sets, so a running job can watch its own copy.
// Cancelling an unknown id returns false and changes nothing, and remove takes the entry out once
// the job is over.
TEST(AppState, BatchRegistry) {
  kal::state::BatchRegistry registry;
  auto flag = registry.add("job-1");
  EXPECT_FALSE(flag->load());
  EXPECT_TRUE(registry.cancel("job-1"));
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(registry.cancel("job-2"));
  registry.remove("job-1");
  EXPECT_TRUE(registry.flags.empty());
}

}  // namespace
