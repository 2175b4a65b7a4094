// The program's start against real database files: a fresh data directory
// gets a migrated file; a file it must refuse ends the start with status 1
// and the report on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "migrations/migrations.hpp"
#include "platform/db/migrate.hpp"
#include "platform/db/query.hpp"
#include "state/app_state.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
using db::Query;

const std::string title = "Kalvestra — impossible de démarrer";

// Every test works in its own TempDir as home, so no file carries over from one test to another. A
// test calls start() on an empty home, or puts a file in place first, then checks the exit status
// and what was written.
class DatabaseStartup : public ::testing::Test {
 protected:
  // Must stay ahead of the two paths: members are initialised in declaration order, and app_dir is
  // built from home, then file from app_dir.
  kal::test::TempDir home;
  fs::path app_dir = home.path() / ".local/share/com.zembraloque.kalvestra";
  fs::path file = app_dir / "kalvestra.db";

  kal::test::ProcessResult start() {
    auto env = kal::test::isolated_env(home.path());
    kal::test::set_env(env, "KALVESTRA_EXIT_AFTER_STARTUP", "1");
    return kal::test::run_process({KAL_APP_BINARY}, env);
  }

  // A database migrated by this program, then changed by `sql`.
  void prepare(const std::string& sql) {
    // SQLite's mode=rwc creates a missing file, but not a missing directory.
    fs::create_directories(app_dir);
    auto state = kal::state::AppState::open("sqlite:" + file.string() + "?mode=rwc");
    ASSERT_TRUE(state) << state.error().text();
    ASSERT_TRUE(state->pool->acquire().value()->execute_script(sql));
    // Closed before the program starts on the same file and before the test takes its bytes for
    // comparison.
    state->pool->close();
  }

  std::string log() { return kal::test::read_file(app_dir / "logs/kalvestra.log"); }
};

TEST_F(DatabaseStartup, AFreshDirectoryGetsAMigratedFile) {
  auto r = start();
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto pool = db::Pool::open(db::ConnectOptions::from_url("sqlite:" + file.string()).value()).value();
  const auto newest = db::Migrator(kal::migrations::embedded()).newest_version();
  EXPECT_EQ(Query("SELECT MAX(version) FROM _kal_migrations").fetch_one<std::int64_t>(*pool).value(), newest);
  // Checks that the query succeeds, not the number it gives: an empty settings table passes, a
  // missing one fails.
  EXPECT_TRUE(Query("SELECT COUNT(*) FROM settings").fetch_one<std::int64_t>(*pool));

  const std::string lines = log();
  EXPECT_NE(lines.find("[INFO] SQLite DB = sqlite:" + file.string() + "?mode=rwc\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[INFO] ✅ Migrations terminées avec succès !\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("💾"), std::string::npos) << lines;

  // A second start finds nothing to do.
  auto again = start();
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(DatabaseStartup, RefusedFilesEndTheStart) {
  const std::string in(21, ' ');
  struct Case {
    std::string sql;
    std::string message;
  };
  // One row from a version this program doesn't have, one with another checksum, one not marked as
  // successful. Version 202602270001 must be among the embedded migrations: otherwise the UPDATE
  // would match no row and leave a file that is still in order.
  const Case cases[] = {
      {"INSERT INTO _kal_migrations (version, description, success, checksum, execution_time)"
       " VALUES (209912310001, 'future', TRUE, x'00', 1)",
       "\n" + in + "Détail : migration 209912310001 absente de ce binaire.\n\n"},
      {"UPDATE _kal_migrations SET checksum = x'0102' WHERE version = 202602270001",
       "\n" + in + "Détail : migration 202602270001, empreinte différente.\n\n"},
      {"UPDATE _kal_migrations SET success = FALSE WHERE version = 202602270001",
       "\n" + title +
           "\nImpossible de préparer la base de données.\n\nDétail : migration 202602270001 was left "
           "partially applied\n\n"},
  };
  for (const Case& c : cases) {
    // Each case needs a new file, or the row changed by the case before would still be there and
    // could be the one reported.
    fs::remove_all(app_dir);
    prepare(c.sql);
    const std::string before = kal::test::read_file(file);

    auto r = start();
    EXPECT_EQ(r.status, 1) << c.sql;
    // The first two messages hold only the last detail of a longer report, so the title is looked
    // for on its own and the message is pinned to the end.
    EXPECT_NE(r.err.find("\n" + title + "\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.message)) << r.err;
    // Nothing was changed and no copy was made.
    EXPECT_EQ(kal::test::read_file(file), before) << c.sql;
    for (const auto& entry : fs::directory_iterator(app_dir)) {
      EXPECT_FALSE(entry.path().string().ends_with(".bak")) << entry.path();
    }
  }
}

TEST_F(DatabaseStartup, AFileThatIsNoDatabaseEndsTheStart) {
  fs::create_directories(app_dir);
  // The temporary stream is destroyed at the end of this statement, which writes the 4096 bytes
  // out before the program starts. They lack SQLite's file header, hence code 26 below.
  std::ofstream(file) << std::string(4096, 'x');
  auto r = start();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("\n" + title +
                              "\nImpossible de préparer la base de données.\n\nDétail : error returned from "
                              "database: (code: 26) file is not a database\n\n"))
      << r.err;
}

}  // namespace
