// The track table in the real window against the real backend: an album of
// the imported sample library shown with its rows, a custom tag written by
// mutagen offered by the column picker with its count, a dragged width stored
// in the settings table, and the album group selecting exactly its tracks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <thread>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The texts of the first column of every row `sql` answers.
std::vector<std::string> database_texts(const fs::path& file, const std::string& sql) {
  // Stays empty when the file cannot be opened or the statement cannot be prepared, so a caller
  // sees such a failure as "no rows".
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The program under test has the same database open; a lock it holds is waited out up to the
    // deadline instead of ending the read at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, static_cast<int>(std::chrono::milliseconds(event_deadline).count()));
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        // SQLite answers a null pointer for an SQL NULL, and building a std::string from null is
        // undefined, so NULL becomes an empty text. The pointer is valid only until the next step,
        // hence the copy.
        const auto* text = sqlite3_column_text(stmt, 0);
        out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    // Finalizing comes before the close, which would otherwise refuse with SQLITE_BUSY. A
    // statement still null after a failed prepare is accepted and ignored.
    sqlite3_finalize(stmt);
  }
  // Outside the if, because a failed open usually still hands out a handle that has to be
  // released.
  sqlite3_close(db);
  return out;
}

class UiTracksWindow : public LibraryWindowTest<UiTracksWindow> {
 protected:
  std::int64_t library() { return sample_library(); }

  std::string album_id(const std::string& title) {
    // at(0) throws when no album has this title, which fails the test here rather than passing on
    // an empty id.
    return database_texts(database(), "SELECT id FROM library_albums WHERE title = '" + title + "'").at(0);
  }

  // Shows the table with the album's rows in the page area.
  void show_album(std::int64_t library_id, const std::string& album) {
    // __kvRows is null while the call runs, an array on success and a string on failure. Resetting
    // it and emptying the page area first keeps an earlier album from satisfying the wait below.
    // The arrow functions have no arguments of their own, so arguments[0] inside them is still the
    // library id.
    page().execute(
        "window.__kvRows = null;"
        "document.querySelector('main[data-page-area]').replaceChildren();"
        "window.__kvAutomation.tracks.invoke('get_tracks_by_album', {libraryId: arguments[0], libraryAlbumId: arguments[1]})"
        "  .then((rows) => { window.__kvRows = rows;"
        "    window.__kvAutomation.mount('TrackTable', {libraryId: arguments[0], rows,"
        "      columns: ['index', 'title', 'artist', 'album', 'duration']}); },"
        "    (e) => { window.__kvRows = String(e); });",
        Json::array({library_id, album}));
    // execute returns before the promise settles, hence the wait for as many rendered rows as were
    // fetched. An error string is not an array, so the wait runs out and the message prints it.
    ASSERT_TRUE(harness_->wait_for_script("return Array.isArray(window.__kvRows) &&"
                                          " document.querySelectorAll('[data-track-row]').length === window.__kvRows.length",
                                          60s))
        << page().execute("return window.__kvRows").dump();
  }

};

TEST_F(UiTracksWindow, ShowsAnAlbumsRowsInDiscAndTrackOrder) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  show_album(id, album_id("Northern Tides"));
  // querySelectorAll answers in document order, so comparing the arrays checks the order of the
  // rows as well as their titles.
  EXPECT_EQ(page().execute("return [...document.querySelectorAll('[data-track-row] [data-row-title]')].map((e) => e.textContent)"),
            Json::array({"Salt Wind", "Grey Harbour", "Lantern Coast"}));
  EXPECT_EQ(page().execute("return [...document.querySelectorAll('[data-track-row] [data-cell=\"album\"]')]"
                           ".map((e) => e.textContent.trim())"),
            Json::array({"Northern Tides", "Northern Tides", "Northern Tides"}));
}

TEST_F(UiTracksWindow, PickerOffersTheCustomTagWithItsCount) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  page().execute("window.__kvAutomation.tracks.openColumnPicker(arguments[0]);", Json::array({id}));
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-picker-tag=\"custom:MOOD\"]')", 60s))
      << page().execute("return document.querySelector('[data-column-picker]')?.textContent ?? null").dump();
  // textContent is a string, so the count is compared as text. The expected number is that of all
  // sample tracks, so each of them must count as having the tag.
  EXPECT_EQ(page().execute("return document.querySelector('[data-picker-tag=\"custom:MOOD\"] [data-filled]').textContent"),
            std::to_string(sample_tracks().size()));
  // Built-in fields are not offered again as tags.
  EXPECT_EQ(page().execute("return !!document.querySelector('[data-picker-tag=\"title\"], [data-picker-tag=\"album\"]')"),
            false);
  page().execute("window.__kvAutomation.popinStore.close();");
}

TEST_F(UiTracksWindow, DraggedWidthLandsInTheSettingsTable) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  show_album(id, album_id("Copper Lanterns"));
  // The handle's centre in viewport coordinates, rounded because x and y are read as integers,
  // together with the width before the drag.
  const Json box = page().execute(
      "const b = document.querySelector('[data-resize=\"artist\"]').getBoundingClientRect();"
      "return {x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2),"
      " w: Number(document.querySelector('[data-resize=\"artist\"]').dataset.width)};");
  const int x = box["x"].get<int>();
  const int y = box["y"].get<int>();
  // The points are absolute positions, so the pointer ends 50 px to the right, not 75. A column of
  // width 180 must become 230 and be stored as {"artist":230}.
  page().drag({x, y}, {{x + 25, y}, {x + 50, y}});
  const std::string want = "{\"artist\":" + std::to_string(box["w"].get<int>() + 50) + "}";
  std::vector<std::string> stored;
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelector('[data-resize=\"artist\"]').dataset.width === '" +
          std::to_string(box["w"].get<int>() + 50) + "'",
      60s))
      << page().execute("return document.querySelector('[data-resize=\"artist\"]').dataset.width").dump();
  // The page has the new width; the backend's write follows it (60 s at most).
  for (int i = 0; i < 600 && stored != std::vector<std::string>{want}; ++i) {
    // No row yet gives an empty list, which differs from the wanted one, so polling goes on.
    stored = database_texts(database(), "SELECT value FROM settings WHERE key = 'track_column_widths'");
    if (stored != std::vector<std::string>{want}) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(stored, std::vector<std::string>{want});
}

TEST_F(UiTracksWindow, AlbumGroupSelectsExactlyItsTracks) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const std::string album = album_id("Northern Tides");
  // The flag turns true only when the promise resolves; a rejected toggle leaves it false and the
  // wait below fails.
  page().execute(
      "window.__kvGroup = false; const s = window.__kvAutomation.tracks.selectionStore; s.start();"
      "s.toggleGroupOf('album', arguments[0], arguments[1]).then(() => { window.__kvGroup = true; });",
      Json::array({id, album}));
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvGroup === true", 60s));
  const Json ids = page().execute(
      "return window.__kvAutomation.tracks.selectionStore.getSelectedTracks().map((r) => r.id)");
  // Sets, because neither the selection nor the query promises an order.
  std::set<std::string> got;
  for (const Json& v : ids) got.insert(v.get<std::string>());
  const auto want_list = database_texts(database(), "SELECT id FROM library_tracks WHERE library_album_id = '" + album + "'");
  EXPECT_EQ(got, std::set<std::string>(want_list.begin(), want_list.end()));
  // Without this, a query that answers nothing and an empty selection would compare equal above.
  EXPECT_EQ(want_list.size(), 3u);
  page().execute("window.__kvAutomation.tracks.selectionStore.stop();");
}

}  // namespace
}  // namespace kal::test
