// Profiles in the real window against the real backend and database: the
// picker lists the stored profiles, a profile created there lands in the
// database, and a write the database refuses shows an error toast.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Both tests change the database through a second connection while the program runs, then check
// what the window shows and what was stored. SetUp waits on this script, which holds once the
// document is loaded, the IPC object exists, the "demarrage" element is gone and the profile
// button is there. The first test adds a row directly and a second through the form; the other
// makes the database refuse one setting and then lifts the refusal.
constexpr const char* frame_shown = "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
                                    " document.getElementById('demarrage') === null &&"
                                    " !!document.querySelector('[data-profile-menu-button]')";

// The program's database, opened beside it for the test's own statements.
class Database {
 public:
  explicit Database(const fs::path& file) {
    // Opened without the create flag, so a wrong path fails here instead of yielding a new, empty
    // database.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + file.string());
    }
    // The program has the same file open. A statement that meets its lock retries for up to
    // event_deadline instead of failing at once as busy.
    sqlite3_busy_timeout(db_, static_cast<int>(std::chrono::milliseconds(event_deadline).count()));
  }
  ~Database() { sqlite3_close(db_); }
  // The object owns the raw handle; a copy would close it a second time.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite and is copied before it is freed.
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + text);
    }
  }

  // The first column of the first row, as text.
  std::optional<std::string> text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    // A statement that does not prepare, a result without rows and a NULL value all give nullopt.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::string> out;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
      // Copied before finalize, which ends the life of SQLite's buffer. Numbers arrive converted,
      // so a count of three compares equal to "3".
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

class UiProfilesWindow : public SharedWindowTest<UiProfilesWindow> {
 protected:
  void SetUp() override {
    SharedWindowTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function; without this check the
    // harness would be used anyway.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(harness_->wait_for_script(frame_shown)) << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }
  void click(const std::string& selector) { page().click(page().find_css(selector)); }
  // Sends keystrokes through WebDriver, so the page receives real input events; the text is added
  // to what the field already holds.
  void type(const std::string& selector, const std::string& text) {
    const Json body = {{"text", text}};
    page().command("POST", "element/" + page().find_css(selector) + "/value", &body);
  }
  Json tile_names() {
    return page().execute(
        "return [...document.querySelectorAll('[data-profile-tile] [data-tile-name]')].map((e) => e.textContent.trim())");
  }

};

TEST_F(UiProfilesWindow, PickerListsTheStoredProfilesAndCreatesOne) {
  {
    Database db(database());
    db.exec("INSERT INTO profil (name, color, role) VALUES ('Ana', '#0ea5e9', 'user')");
  }
  // The row was inserted behind the page's back, so a reload makes it read the profiles again.
  page().refresh();
  ASSERT_TRUE(harness_->wait_for_script(frame_shown));
  EXPECT_EQ(page().execute("return document.querySelector('[data-profile-name]').textContent"), "Default");

  click("[data-profile-menu-button]");
  click("[data-change-profile]");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-profile-tiles]')"));
  EXPECT_EQ(tile_names(), Json::array({"Default", "Ana"}));

  click("[data-add-profile]");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-profile-name-input]')"));
  // The surrounding spaces test trimming. tile_names trims what it reads, so it is the query for
  // exactly 'Léa' below that shows the stored name has none.
  type("[data-profile-name-input]", "  Léa ");
  click("[data-swatch='#f43f5e']");
  click("[data-form-submit]");
  ASSERT_TRUE(harness_->wait_for_script("return document.querySelectorAll('[data-profile-tile]').length === 3"))
      << tile_names().dump();
  EXPECT_EQ(tile_names(), Json::array({"Default", "Ana", "Léa"}));

  Database db(database());
  EXPECT_EQ(db.text("SELECT color FROM profil WHERE name = 'Léa'"), "#f43f5e");
  EXPECT_EQ(db.text("SELECT COUNT(*) FROM profil"), "3");
  click("[data-picker-close]");
  ASSERT_TRUE(harness_->wait_for_script("return !document.querySelector('[data-profile-picker]')"));
}

TEST_F(UiProfilesWindow, RefusedSettingWriteShowsAnErrorToast) {
  {
    Database db(database());
    // Two triggers, so the write is refused whether it arrives as an insert or as an update. Other
    // keys are still accepted. ABORT undoes the statement and passes the given text on as the
    // error message, which the toast must contain.
    db.exec(
        "CREATE TRIGGER kv_test_no_theme_insert BEFORE INSERT ON settings WHEN NEW.key = 'theme'"
        " BEGIN SELECT RAISE(ABORT, 'theme refused by the test'); END;"
        "CREATE TRIGGER kv_test_no_theme_update BEFORE UPDATE ON settings WHEN NEW.key = 'theme'"
        " BEGIN SELECT RAISE(ABORT, 'theme refused by the test'); END;");
  }
  click("[data-theme-switch]");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-toast]')")) << harness_->environment().logs();
  // The backend's own text: "Failed to set setting: " and the database's message.
  const std::string message = page().execute("return document.querySelector('[data-toast]').textContent");
  EXPECT_NE(message.find("Failed to set setting: "), std::string::npos) << message;
  EXPECT_NE(message.find("theme refused by the test"), std::string::npos) << message;
  Database db(database());
  // Triggers are stored in the database file and outlive this connection, so they are dropped to
  // let later theme writes through.
  db.exec("DROP TRIGGER kv_test_no_theme_insert; DROP TRIGGER kv_test_no_theme_update;");
  // No theme row exists, so the refused write left nothing behind.
  EXPECT_EQ(db.text("SELECT value FROM settings WHERE key = 'theme'"), std::nullopt);
}

}  // namespace
}  // namespace kal::test
