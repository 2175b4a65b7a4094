// The playlist, liked and recent pages in the real window against the real
// backend over the sample library: a three-track playlist with the files'
// durations and quality, its hero in the playlist's colour, a track removed
// from it; a liked file of the suite's own that left the library keeps its
// row; a two-click clear empties the history. Each page is shot in list and
// grid view in both themes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives pages of the real window by scripts and compares what they show with the database and
// with screenshots. The fixture readies the sample library before a test; a test then prepares
// rows through the page's store or backend calls, opens a page, picks a view and reads the result.
// Page and backend change at their own pace, so steps wait for a selector or a query result before
// the next one reads. The playlist tests share one named playlist, which is looked up before it is
// made.
constexpr const char* suite = "ui_playlist_pages";
// Given to the new playlist, then compared with the pixels of the hero's bar.
constexpr const char* colour = "#f43f5e";

// An extra track, so that the test which deletes a file from disk leaves the sample's other tracks
// alone.
MusicTrack passage() {
  MusicTrack t{"Extra/Passage.flac", "Passage", "Lune Basse", "Extra"};
  t.seconds = 2.0;
  return t;
}

class UiPlaylistPagesWindow : public LibraryWindowTest<UiPlaylistPagesWindow> {
 protected:
  void SetUp() override {
    LibraryWindowTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the library is asked for.
    if (HasFatalFailure()) return;
    ASSERT_GT(sample_library({passage()}), 0);
  }

  // Values in `args` reach the script as arguments[0] and on, which spares quoting them into its
  // text.
  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  std::int64_t number(const std::string& sql) { return database_number(database(), sql); }
  std::string text(const std::string& sql) { return database_text(database(), sql); }
  // Empty once the title has left the library, since both joined rows are needed; the liked test
  // waits for just that.
  std::string path_of(const std::string& title) {
    return text(
        "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id WHERE t.title = '" +
        title + "'");
  }

  void click(const std::string& selector) {
    // dump() turns the selector into a quoted script literal: [data-view="list"] becomes
    // "[data-view=\"list\"]". A failed ASSERT ends only this helper, so callers that must stop
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    js("document.querySelector(arguments[0]).click()", Json::array({selector}));
  }
  // Trimmed texts in document order, so comparing with a vector checks count and order as well as
  // content. It reads once, without waiting.
  std::vector<std::string> texts(const std::string& selector) {
    return js("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())",
              Json::array({selector}))
        .get<std::vector<std::string>>();
  }
  // The page's element can be there while its tracks still load, so the loading mark must be gone
  // too. `page_selector` sits between single quotes in the script and must hold none.
  void show(const std::string& path, const std::string& page_selector) {
    navigate(path);
    ASSERT_TRUE(wait("return !!document.querySelector('" + page_selector +
                     "') &&"
                     " !document.querySelector('[data-track-list-loading]')"));
  }
  void view(const std::string& mode) {
    click("[data-view=\"" + mode + "\"]");
    const std::string shown = mode == "grid" ? "[data-track-grid]" : "[data-track-table]";
    ASSERT_TRUE(wait("return !!document.querySelector('" + shown + "')")) << mode;
  }
  std::string theme() {
    return js("return document.querySelector('[data-theme-switch]').dataset.state").get<std::string>();
  }
  // Waits for the state to differ from the one before, so that the next shot is not named after
  // the old theme.
  void switch_theme() {
    const std::string before = theme();
    click("[data-theme-switch]");
    ASSERT_TRUE(wait("return document.querySelector('[data-theme-switch]').dataset.state !== " +
                     Json(before).dump()));
  }
  // The page in list and grid view, in both themes, each shot checked on `selectors`.
  void shots(const std::string& name, const std::vector<std::string>& selectors) {
    // Each pass ends with a switch: two passes take four shots, such as playlist-list-dark and
    // playlist-grid-light, and the second switch returns to the starting theme. The page is left
    // in grid view.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string mode : {"list", "grid"}) {
        ASSERT_NO_FATAL_FAILURE(view(mode));
        const fs::path file =
            window_screenshot(harness_->environment(), page(), suite, name + "-" + mode + "-" + theme());
        for (const std::string& s : selectors) {
          const ElementShot e = check_element(page(), file, s);
          EXPECT_TRUE(e.found && e.on_screen && !e.covered) << file << " " << s << ": " << e.describe();
          // An element can be found and uncovered yet painted in one flat colour; a low spread
          // catches that.
          EXPECT_GT(e.spread, 2.0) << file << " " << s << " looks blank: " << e.describe();
        }
      }
      ASSERT_NO_FATAL_FAILURE(switch_theme());
    }
  }

  // A playlist of the three Northern Tides tracks in file order, in `colour`; its id.
  std::int64_t three_tracks() {
    std::int64_t id = number("SELECT id FROM playlists WHERE name = 'Trois marées'");
    if (id > 0) return id;
    // The promise settles after the script has returned, so its outcome is parked on window: null
    // while pending, a number when made, a string on error.
    js("window.__kvMade = null; window.__kvAutomation.playlists.playlistStore.addPlaylist(1, 'Trois marées', "
       "'',"
       " arguments[0]).then((p) => { window.__kvMade = p.id; }, (e) => { window.__kvMade = String(e); })",
       Json::array({colour}));
    // EXPECT, because gtest's fatal asserts need a void function; callers check the id instead. On
    // failure the message shows the parked error.
    EXPECT_TRUE(wait("return typeof window.__kvMade === 'number'")) << js("return window.__kvMade").dump();
    id = number("SELECT id FROM playlists WHERE name = 'Trois marées'");
    // The order of these adds is the row order the first test expects.
    for (const std::string title : {"Salt Wind", "Grey Harbour", "Lantern Coast"}) {
      const Json added =
          page_invoke(*harness_, "add_track_to_playlist",
                      {{"playlistId", id},
                       {"libraryTrackId",
                        text("SELECT id FROM library_tracks WHERE title = '" + std::string(title) + "'")}});
      EXPECT_TRUE(added.contains("ok")) << added.dump();
    }
    // The tracks were added by backend calls, not through the store, so it is told to read again.
    js("window.__kvAutomation.playlists.playlistStore.refresh()");
    return id;
  }
};

TEST_F(UiPlaylistPagesWindow, AThreeTrackPlaylistShowsItsFilesAndItsColour) {
  const std::int64_t id = three_tracks();
  ASSERT_GT(id, 0);
  show("/playlist/" + std::to_string(id), "[data-playlist-page]");
  ASSERT_NO_FATAL_FAILURE(view("list"));
  // The texts below are read once, so all three rows must be there first.
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-track-row]').length === 3"));
  EXPECT_EQ(texts("[data-track-row] [data-row-title]"),
            (std::vector<std::string>{"Salt Wind", "Grey Harbour", "Lantern Coast"}));
  // The files are one second long, 44.1 kHz FLAC of the bit depth ffprobe reads.
  EXPECT_EQ(texts("[data-track-row] [data-cell=\"duration\"]"), (std::vector<std::string>(3, "0:01")));
  const auto probe =
      run_process({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                   "stream=bits_per_raw_sample", "-of", "csv=p=0", path_of("Salt Wind")},
                  {});
  // Cuts the line end: "16\n" gives "16", and the quality cell must then contain "FLAC 16/44,1".
  const std::string bits = probe.out.substr(0, probe.out.find_first_of("\r\n"));
  ASSERT_FALSE(bits.empty()) << probe.err;
  for (const std::string& q : texts("[data-track-row] [data-cell=\"quality\"]"))
    EXPECT_NE(q.find("FLAC " + bits + "/44,1"), std::string::npos) << q;
  // In the playlist's order the rows are numbered by their places.
  EXPECT_EQ(texts("[data-track-row] [data-cell=\"index\"]"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(texts("[data-hero-title]"), std::vector<std::string>{"Trois marées"});

  // The hero's accent is the playlist's colour on screen.
  const fs::path file = window_screenshot(harness_->environment(), page(), suite, "hero");
  const ElementShot bar = check_element(page(), file, "[data-kicker-bar]");
  ASSERT_TRUE(bar.found && bar.on_screen && !bar.covered) << bar.describe();
  // The bar's mean colour is measured from the shot, hence a tolerance and not equality.
  EXPECT_LT(colour_distance(bar.mean, hex_colour(colour)), 40.0) << bar.describe();

  shots("playlist", {"[data-playlist-hero]", "[data-track-list-body]"});
}

TEST_F(UiPlaylistPagesWindow, RemovingATrackDropsItsItem) {
  const std::int64_t id = three_tracks();
  ASSERT_GT(id, 0);
  const std::string items = "SELECT count(*) FROM playlist_items WHERE playlist_id = " + std::to_string(id);
  // Counted, not taken as three, because the playlist may already exist with fewer tracks.
  const std::int64_t before = number(items);
  ASSERT_GT(before, 0);
  show("/playlist/" + std::to_string(id), "[data-playlist-page]");
  ASSERT_NO_FATAL_FAILURE(view("grid"));
  ASSERT_TRUE(
      wait("return document.querySelectorAll('[data-playlist-track]').length === " + std::to_string(before)));
  click("[data-playlist-track] [data-track-remove]");
  // The stored item must go as well as the card on the page: from 3, both must come to 2.
  ASSERT_TRUE(wait_until([&] { return number(items) == before - 1; }, event_deadline, 100ms));
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-playlist-track]').length === " +
                   std::to_string(before - 1)));
}

TEST_F(UiPlaylistPagesWindow, ALikedFileThatLeftTheLibraryKeepsItsRow) {
  // Read now, because the lookup by title finds nothing after the rescan.
  const std::string path = path_of("Passage");
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(page_invoke(*harness_, "add_track_liked", {{"path", path}, {"profilId", 1}}).contains("ok"));
  fs::remove(path);
  const Json rescan = page_invoke(*harness_, "rescan_library", {{"libraryId", sample_library()}}, 120s);
  ASSERT_TRUE(rescan.contains("ok")) << rescan.dump();
  ASSERT_TRUE(wait_until([&] { return path_of("Passage").empty(); }, event_deadline, 200ms));

  show("/playlist/liked", "[data-liked-page]");
  ASSERT_NO_FATAL_FAILURE(view("list"));
  // The row of a file outside the library is keyed by "path:" and its path. This dump quotes the
  // attribute's value; the one in the wait below quotes the whole selector for the script.
  const std::string row = "[data-track-row=" + Json("path:" + path).dump() + "]";
  ASSERT_TRUE(wait("return !!document.querySelector(" + Json(row).dump() + ")"))
      << js("return [...document.querySelectorAll('[data-track-row]')].map((r) => r.dataset.trackRow)")
             .dump();
  EXPECT_EQ(
      js("return document.querySelector(arguments[0]).querySelector('[data-row-title]').textContent.trim()",
         Json::array({row})),
      "Passage");
  shots("liked", {"[data-playlist-hero]", "[data-track-list-body]"});
}

TEST_F(UiPlaylistPagesWindow, ATwoClickClearEmptiesTheHistory) {
  for (const std::string title : {"Ember Road", "Quiet Forge"})
    ASSERT_TRUE(page_invoke(*harness_, "insert_recent_file", {{"profilId", 1}, {"path", path_of(title)}})
                    .contains("ok"));
  const std::string recent = "SELECT count(*) FROM recent_files WHERE profil_id = 1";
  ASSERT_GE(number(recent), 2);
  show("/playlist/recent", "[data-recent-page]");
  ASSERT_NO_FATAL_FAILURE(view("list"));
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-track-row]').length >= 2"));
  // Shot before the clear, while there are still rows to draw.
  shots("recent", {"[data-playlist-hero]", "[data-track-list-body]"});

  click("[data-clear-history=\"ask\"]");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-clear-history=\"confirm\"]')"));
  EXPECT_GE(number(recent), 2);  // the first click only asks
  click("[data-clear-history=\"confirm\"]");
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-track-row]').length === 0"));
  // The rows leaving the page do not prove the stored history is gone, so the table is polled too.
  ASSERT_TRUE(wait_until([&] { return number(recent) == 0; }, event_deadline, 100ms));
  EXPECT_TRUE(
      wait("return [...document.querySelectorAll('[data-toast=\"success\"]')]"
           ".some((t) => t.textContent.includes('Historique vidé'))"));
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
