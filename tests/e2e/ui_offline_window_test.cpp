// The program without a connection: the whole test (window, driver, program)
// runs in a network namespace holding only lo, with the catalogues at their
// public addresses. In French, then in English, one program start: the album
// menu's Deezer import, the cover search, the Storage page's batch fetch and
// the lyrics panel each say that the service could not be reached, in the
// page's language, never "no result" nor a library's own message; a track
// whose lookup found no connection is not looked up again when it comes back,
// until Retry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/netns.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string suite = "ui_offline";

struct Language {
  std::string code;
  std::string deezer_unreachable;  // the dictionary's text for Deezer out of reach
  std::string lrclib_unreachable;  // and for LRCLIB
  std::string lyrics_title;        // the panel's error title
  std::string covers_row;          // the Storage row of the batch
  std::string covers_toast;        // the batch toast's title
  std::string no_result;           // what must not show
};

const Language languages[] = {
    {"fr", "Impossible de joindre Deezer", "Impossible de joindre LRCLIB", "Connexion indisponible",
     "Pochettes d'albums", "Récupérer les pochettes", "Aucun résultat"},
    {"en", "Could not reach Deezer", "Could not reach LRCLIB", "Connection unavailable", "Album covers",
     "Fetch covers", "No results"},
};

class UiOfflineWindow : public LibraryWindowTest<UiOfflineWindow> {
 protected:
  static void SetUpTestSuite() {
    // Before any thread or child: everything the test starts lives offline.
    netns_error_ = enter_loopback_only_namespace();
    if (netns_error_.empty()) LibraryWindowTest<UiOfflineWindow>::SetUpTestSuite();
  }
  void SetUp() override {
    if (!netns_error_.empty()) GTEST_SKIP() << netns_error_;
    LibraryWindowTest<UiOfflineWindow>::SetUp();
  }

  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script); }
  std::string text(const std::string& selector) {
    const Json t =
        js("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
           Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "(none)";
  }

  // Every toast is held on screen (as under the pointer) and recorded as
  // [kind, title, message]; the tray's finished lines are recorded as
  // "id: label".
  void record_page() {
    js("window.__kvToastsSeen = []; window.__kvTasksDone = [];"
       "new MutationObserver(() => {"
       "  for (const t of document.querySelectorAll('[data-toast]')) {"
       "    if (t.__kvSeen) continue; t.__kvSeen = true;"
       "    t.dispatchEvent(new MouseEvent('mouseenter'));"
       "    window.__kvToastsSeen.push([t.dataset.toast, t.children[0]?.textContent.trim() ?? '',"
       "      t.children[1]?.textContent.trim() ?? '']);"
       "  }"
       "  for (const t of document.querySelectorAll('[data-task][data-task-state=\"done\"]')) {"
       "    if (t.__kvSeen) continue; t.__kvSeen = true;"
       "    window.__kvTasksDone.push(t.dataset.task + ': ' + "
       "t.querySelector('[data-task-label]')?.textContent.trim());"
       "  }"
       "}).observe(document.body, {childList: true, subtree: true, attributes: true});");
  }
  void clear_toasts() {
    js("document.querySelectorAll('[data-toast] button').forEach((b) => b.click()); window.__kvToastsSeen = "
       "[];");
    ASSERT_TRUE(wait("return !document.querySelector('[data-toast]')"));
  }
  // The first recorded toast titled `title`, as "kind: message".
  std::string toast(const std::string& title) {
    if (!wait("return window.__kvToastsSeen.some((t) => t[1] === " + Json(title).dump() + ")"))
      return "(none; seen " + js("return window.__kvToastsSeen").dump() + ")";
    const Json t =
        js("return window.__kvToastsSeen.find((t) => t[1] === arguments[0])", Json::array({title}));
    return t[0].get<std::string>() + ": " + t[2].get<std::string>();
  }

  void in_language(const std::string& code) {
    const Json set = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", code}});
    ASSERT_TRUE(set.contains("ok")) << set.dump();
    page().refresh();
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
    ASSERT_TRUE(harness_->wait_for_script(playback_settled, 60s));
    record_page();
  }

  void open_album_menu(const std::string& album_id) {
    navigate("/library/" + std::to_string(library_id_) + "/albums");
    const std::string card = "[data-album-card=\"" + album_id + "\"]";
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(card).dump() + ")")) << navigation_state();
    js("const card = document.querySelector(arguments[0]); const r = card.getBoundingClientRect();"
       "card.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
       "  clientX: r.left + 20, clientY: r.top + 20}));",
       Json::array({card}));
    ASSERT_TRUE(wait("return !!document.querySelector('[data-collection-menu=\"album\"]')"));
    js("document.querySelector('[data-menu-entry=\"change_cover\"]').click()");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-menu-entry=\"cover_deezer\"]')"));
  }

  // The track loaded as the whole queue, not playing.
  void load(const MusicTrack& track) {
    const std::string path = (folder() / track.file).string();
    js("const P = window.__kvAutomation.player; window.__kvLoaded = null;"
       "P.playerService.stopPlay()"
       "  .then(() => P.queueState.loadTracks([{queueId: crypto.randomUUID(), profilId: 1, position: 0,"
       "    path: arguments[0], title: arguments[1], artist: arguments[2], duration: 30, cover: null}]))"
       "  .then(() => P.playerService.preloadTrack(P.queueState.get().tracks[0]))"
       "  .then(() => (window.__kvLoaded = 'ok'), (e) => (window.__kvLoaded = String(e)));",
       Json::array({path, track.title, track.artist}));
    ASSERT_TRUE(wait("return window.__kvLoaded !== null"));
    ASSERT_EQ(js("return window.__kvLoaded"), "ok");
    ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().pathFile === " + Json(path).dump()));
  }
  std::string lyrics_state() {
    return js("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsState ?? '(none)'").dump();
  }
  // The panel open on the loaded track's answer: its error state.
  void lyrics_error_shown() {
    ASSERT_TRUE(
        wait("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsPanel === 'open' &&"
             " document.querySelector('[data-lyrics-panel]').dataset.lyricsState === 'error'"))
        << lyrics_state();
  }
  // Lookups of the track's lyrics that went out, as the program logs them.
  std::size_t lookups(const MusicTrack& track) {
    const std::string log = read_file(harness_->environment().app_data_dir() / "logs" / "kalvestra.log");
    const std::string line = "LRCLIB fetch failed for " + (folder() / track.file).string() + ":";
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  bool lookups_are(const MusicTrack& track, std::size_t count) {
    return wait_until([&] { return lookups(track) == count; });
  }

  static inline std::string netns_error_;
};

TEST_F(UiOfflineWindow, FailuresSayTheServiceIsOutOfReachInThePagesLanguage) {
  ASSERT_GT(sample_library(), 0);
  refresh_libraries();
  const std::string album = database_text(
      database(), "SELECT id FROM library_albums WHERE library_id = " + std::to_string(library_id_) +
                      " AND (cover_url IS NULL OR cover_url = '') ORDER BY title LIMIT 1");
  ASSERT_FALSE(album.empty()) << "the sample library has an album without a cover";
  const MusicTrack& first = sample_tracks()[0];
  const MusicTrack& second = sample_tracks()[1];
  const MusicTrack& third = sample_tracks()[2];

  for (const Language& l : languages) {
    SCOPED_TRACE(l.code);
    ASSERT_NO_FATAL_FAILURE(in_language(l.code));
    // The lyrics panel stays open across starts; closed, it leaves the pages in view.
    js("document.querySelector('[data-lyrics-panel=\"open\"] [data-lyrics-close]')?.click()");
    ASSERT_TRUE(wait("return !document.querySelector('[data-lyrics-panel=\"open\"]')"));

    // "Importer depuis Deezer": an error toast with the dictionary's text, not "not found".
    ASSERT_NO_FATAL_FAILURE(open_album_menu(album));
    js("document.querySelector('[data-menu-entry=\"cover_deezer\"]').click()");
    const std::string error_title = l.code == "fr" ? "Erreur" : "Error";
    EXPECT_EQ(toast(error_title), "error: " + l.deezer_unreachable) << harness_->environment().logs();
    ASSERT_TRUE(wait("return !!document.querySelector('[data-toast=\"error\"]')"));
    window_screenshot(harness_->environment(), page(), suite, "deezer-import-" + l.code);
    ASSERT_NO_FATAL_FAILURE(clear_toasts());

    // "Chercher sur Deezer": the dialog tells the failure where its hits would be.
    ASSERT_NO_FATAL_FAILURE(open_album_menu(album));
    js("document.querySelector('[data-menu-entry=\"cover_search\"]').click()");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-cover-search-failed]')"))
        << text("[data-cover-search]") << harness_->environment().logs();
    EXPECT_EQ(text("[data-cover-search-failed]"), l.deezer_unreachable);
    EXPECT_EQ(text("[data-cover-search-none]"), "(none)");
    EXPECT_EQ(js("return document.querySelector('[data-cover-search]').textContent.includes(arguments[0])",
                 Json::array({l.no_result})),
              false);
    EXPECT_EQ(toast(error_title), "error: " + l.deezer_unreachable);
    const fs::path search_shot =
        window_screenshot(harness_->environment(), page(), suite, "cover-search-" + l.code);
    const ElementShot failed = check_element(page(), search_shot, "[data-cover-search-failed]");
    EXPECT_TRUE(failed.found && failed.on_screen && !failed.covered) << failed.describe();
    js("document.querySelector('[data-cover-search-close]').click()");
    ASSERT_TRUE(wait("return !document.querySelector('[data-cover-search]')"));
    ASSERT_NO_FATAL_FAILURE(clear_toasts());

    // The Storage page's batch: its tray line and its toast say so.
    navigate("/settings/storage");
    const std::string button = "[data-settings-row=" + Json(l.covers_row).dump() + "] [data-settings-button]";
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(button).dump() + ")")) << navigation_state();
    js("window.__kvTasksDone = []; document.querySelector(arguments[0]).click()", Json::array({button}));
    EXPECT_EQ(toast(l.covers_toast), "error: " + l.deezer_unreachable) << harness_->environment().logs();
    EXPECT_TRUE(wait("return window.__kvTasksDone.includes(" +
                     Json("album-covers: " + l.deezer_unreachable).dump() + ")"))
        << js("return window.__kvTasksDone").dump();
    window_screenshot(harness_->environment(), page(), suite, "batch-fetch-" + l.code);
    ASSERT_NO_FATAL_FAILURE(clear_toasts());

    // The lyrics panel: the Part's title over the dictionary's text, and a Retry.
    ASSERT_NO_FATAL_FAILURE(load(first));
    if (js("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsPanel === 'open'") != true)
      js("document.querySelector('[data-lyrics-toggle]').click()");
    ASSERT_NO_FATAL_FAILURE(lyrics_error_shown());
    EXPECT_EQ(text("[data-lyrics-error] p"), l.lyrics_title);
    EXPECT_EQ(text("[data-lyrics-error-text]"), l.lrclib_unreachable);
    const fs::path lyrics_shot =
        window_screenshot(harness_->environment(), page(), suite, "lyrics-" + l.code);
    const ElementShot panel = check_element(page(), lyrics_shot, "[data-lyrics-error]");
    EXPECT_TRUE(panel.found && panel.on_screen && !panel.covered) << panel.describe();
  }

  // The first track was looked up once, in French; played again since (in
  // English), it was answered without a lookup. Its lookup line comes before
  // that of a track never looked up, so once that one shows, the count is
  // final.
  ASSERT_NO_FATAL_FAILURE(load(second));
  ASSERT_NO_FATAL_FAILURE(lyrics_error_shown());
  ASSERT_NO_FATAL_FAILURE(load(first));
  ASSERT_NO_FATAL_FAILURE(lyrics_error_shown());
  ASSERT_NO_FATAL_FAILURE(load(third));
  ASSERT_NO_FATAL_FAILURE(lyrics_error_shown());
  ASSERT_TRUE(lookups_are(third, 1)) << lookups(third);
  EXPECT_EQ(lookups(first), 1u);
  EXPECT_EQ(lookups(second), 1u);
  // Retry looks again.
  js("document.querySelector('[data-lyrics-retry]').click()");
  EXPECT_TRUE(lookups_are(third, 2)) << lookups(third);
  ASSERT_NO_FATAL_FAILURE(lyrics_error_shown());
  EXPECT_EQ(text("[data-lyrics-error-text]"), "Could not reach LRCLIB");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
