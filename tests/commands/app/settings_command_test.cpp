/*
 * Runs the settings commands and the application reset against a real database in a temporary
 * directory. The fixture redirects the environment there before it opens the state, and the tests
 * then call the commands directly on that state. Settings tests check stored values and error
 * texts; reset tests check which files, keyring secrets and pool state are left. Two keyring tests
 * start a private bus and put its address in the environment, which is process-wide and so has to
 * be cleaned up again.
 */
#include "commands/app/settings_command.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "commands/app/reset_command.hpp"
#include "platform/db/query.hpp"
#include "service/credentials/credentials.hpp"
#include "state/database_url.hpp"
#include "support/dbus_daemon.hpp"
#include "support/keyring.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace db = kal::platform::db;
namespace fs = std::filesystem;
using namespace kal::commands::app;

// Member order matters: `app_dir` and the initializer of `state` both read `home`, so `home` must
// stay first. Destruction runs in reverse, so the state goes before the directory that holds its
// database.
class SettingsCommandTest : public ::testing::Test {
 protected:
  kal::test::TempDir home;
  fs::path app_dir = home.path() / "data" / "com.zembraloque.kalvestra";
  kal::state::AppState state = [this] {
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    // A reset clears the keyring's secrets: never the desktop's own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // D-Bus clients may fall back to the socket `bus` in this directory, so unsetting the address
    // alone would not keep the desktop's bus out.
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    auto s =
        kal::state::AppState::open(kal::state::get_database_url("com.zembraloque.kalvestra", "kalvestra.db"));
    if (!s) throw std::runtime_error(s.error().text());
    return std::move(*s);
  }();
};

TEST_F(SettingsCommandTest, MainPaths) {
  // An absent key is a success that holds no value, not an error.
  EXPECT_EQ(get_setting(state, "render_mode").value(), std::nullopt);
  ASSERT_TRUE(set_setting(state, "render_mode", "GPU"));
  ASSERT_TRUE(set_setting(state, "render_mode", "force-gpu"));
  ASSERT_TRUE(set_setting(state, "dlna_port", "not a number"));
  ASSERT_TRUE(set_setting(state, "empty", ""));
  EXPECT_EQ(get_setting(state, "render_mode").value(), std::optional<std::string>("force-gpu"));
  // An empty string is a stored value, distinct from the `nullopt` of an absent key.
  EXPECT_EQ(get_setting(state, "empty").value(), std::optional<std::string>(""));
  const std::map<std::string, std::string> all{
      {"dlna_port", "not a number"}, {"empty", ""}, {"render_mode", "force-gpu"}};
  EXPECT_EQ(get_all_settings(state).value(), all);
}

TEST_F(SettingsCommandTest, AnEmptyTableGivesAnEmptyMap) {
  EXPECT_TRUE(get_all_settings(state).value().empty());
}

TEST_F(SettingsCommandTest, Errors) {
  ASSERT_TRUE(db::Query("DROP TABLE settings").execute(state.pool));
  const std::string missing = "error returned from database: (code: 1) no such table: settings";
  EXPECT_EQ(get_setting(state, "k").error(), "Failed to get setting: " + missing);
  EXPECT_EQ(set_setting(state, "k", "v").error(), "Failed to set setting: " + missing);
  EXPECT_EQ(get_all_settings(state).error(), "Failed to get settings: " + missing);
}

TEST_F(SettingsCommandTest, ResetDeletesTheDatabaseAndClosesThePool) {
  kal::test::LogLines log;
  ASSERT_TRUE(set_setting(state, "k", "v"));
  auto held = state.pool->acquire().value();  // the WAL files exist while a connection is open
  ASSERT_TRUE(fs::exists(app_dir / "kalvestra.db-wal"));
  // Handed back first, so that no connection is on loan when the reset closes the pool.
  held.release();
  // Shares the database's name as a prefix: the reset must delete exact names, not whatever starts
  // with `kalvestra.db`.
  std::ofstream(app_dir / "kalvestra.db.avant-1.bak") << "kept";

  ASSERT_TRUE(reset_application(state));
  EXPECT_FALSE(fs::exists(app_dir / "kalvestra.db"));
  EXPECT_FALSE(fs::exists(app_dir / "kalvestra.db-wal"));
  EXPECT_FALSE(fs::exists(app_dir / "kalvestra.db-shm"));
  EXPECT_TRUE(fs::exists(app_dir / "kalvestra.db.avant-1.bak"));
  // No keyring to clear: only a warning.
  EXPECT_TRUE(log.contains("Reset: the keyring's secrets were not cleared: keyring unavailable: no session bus"));
  const std::string closed = "attempted to acquire a connection on a closed pool";
  EXPECT_EQ(get_setting(state, "k").error(), "Failed to get setting: " + closed);
  EXPECT_EQ(set_setting(state, "k", "v").error(), "Failed to set setting: " + closed);

  // A second reset finds no file and succeeds.
  std::ofstream(app_dir / "kalvestra.db-wal") << "stale";
  // The missing main file must not end the work early, since the leftover WAL file still has to
  // go.
  EXPECT_TRUE(reset_application(state));
  EXPECT_FALSE(fs::exists(app_dir / "kalvestra.db-wal"));
}

TEST_F(SettingsCommandTest, ResetClearsTheProgramsSecretsFromTheKeyring) {
  kal::test::DbusDaemon bus;
  kal::test::Keyring keyring(bus);
  // Set once the bus and keyring are up, undoing the fixture's `unsetenv` for this test.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  ASSERT_TRUE(kal::service::credentials::store("media-server", "1", "token"));
  ASSERT_TRUE(kal::service::credentials::store("scrobbling", "lastfm", "key"));
  kal::test::LogLines log;

  EXPECT_TRUE(reset_application(state));
  EXPECT_EQ(kal::service::credentials::lookup("media-server", "1").value(), std::nullopt);
  EXPECT_EQ(kal::service::credentials::lookup("scrobbling", "lastfm").value(), std::nullopt);
  EXPECT_TRUE(log.contains("Reset: 2 secret(s) cleared from the keyring"));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(SettingsCommandTest, AFailedResetKeepsTheSecrets) {
  kal::test::DbusDaemon bus;
  kal::test::Keyring keyring(bus);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  ASSERT_TRUE(kal::service::credentials::store("media-server", "1", "token"));
  state.pool->close();
  fs::remove(app_dir / "kalvestra.db");
  fs::create_directories(app_dir / "kalvestra.db" / "inside");

  // The secrets may be cleared only after the database is deleted; the other order would lose the
  // token here.
  EXPECT_FALSE(reset_application(state));
  EXPECT_EQ(kal::service::credentials::lookup("media-server", "1").value(), "token");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(SettingsCommandTest, ResetWithoutADataDirectoryFailsAndKeepsTheFile) {
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  auto r = reset_application(state);
  // Restored before the assertions, because a failing `ASSERT_FALSE` returns at once and would
  // leave later tests without these variables.
  if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to resolve data directory");
  // The pool is closed even on this path, although the file stays.
  EXPECT_TRUE(state.pool->is_closed());
  EXPECT_TRUE(fs::exists(app_dir / "kalvestra.db"));
}

TEST_F(SettingsCommandTest, ResetFailsWhenTheFileCannotBeDeleted) {
  state.pool->close();
  fs::remove(app_dir / "kalvestra.db");
  // A non-empty folder in the file's place cannot be removed.
  fs::create_directories(app_dir / "kalvestra.db" / "inside");
  auto r = reset_application(state);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to delete database: ")) << r.error();
}

}  // namespace KAL_UNITY_ID
}  // namespace
