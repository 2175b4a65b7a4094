// The keyboard shortcuts and the lyrics in the real window against the real
// backend, with real key events from the driver: Space, ArrowUp and M on the
// playing red FLAC, Space left to the quick search, Shift+M given to the mute
// through the shortcuts page. The lyrics panel reads the track's ".lrc"
// sidecar, follows seeks and seeks on a click; a sample track shows the empty
// state and the error state against a loopback stand-in of LRCLIB; the mini
// player's lyrics tab.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_catalogue.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/sound_server.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sends keys and clicks through the driver, then compares the page's player state, the backend's
// answers and the page's journal of calls. The fixture starts a window on a sound server with one
// sink, points the lyrics lookup at a local server and imports a small library before a test runs.
// Tests then load a track into the queue, start it or pause it at a known second, and read the
// lyrics from there. The lines of the generated sidecar serve as both input and expected result,
// so their order and times tie the tests together.
const std::string suite = "ui_shortcuts_lyrics";
// WebDriver names keys that type no character by code points from Unicode's private use area.
const std::string shift = "\uE008";
const std::string arrow_up = "\uE013";

struct Line {
  double at;  // seconds
  std::string text;
};
const std::vector<Line> lrc_lines = {
    {1, "Le ciel se teinte de rouge"}, {5, "Les braises dansent encore"}, {9, "Sous la lampe de cuivre"},
    {13, "Un chant monte du port"},    {17, "La nuit garde nos traces"},  {21, "Et le matin s'en souvient"},
    {25, "Rouge, toujours rouge"},
};

std::string lrc_text() {
  std::string out = "[ti:Rouge]\n[ar:Mira Sol]\n";
  for (const Line& line : lrc_lines) {
    const int s = static_cast<int>(line.at);
    char stamp[32];
    // The cast above drops any fraction and the hundredths are fixed at 00. For 13 s this gives 13
    // / 60 = 0 and 13 % 60 = 13, so "[00:13.00]".
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d.00]", s / 60, s % 60);
    out += stamp + line.text + "\n";
  }
  return out;
}

class UiShortcutsLyricsWindow : public SoundWindowTest {
 protected:
  // The lookup address is set before a test loads a track, so lookups go to the local server. The
  // music and its sidecar are on disk before the import scans the folder.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_window(pulse_with_one_sink()));
    const fs::path stand_in = harness_->environment().root() / "lrclib";
    fs::create_directories(stand_in);
    lrclib_ = std::make_unique<FakeCatalogue>(stand_in);
    const Json base =
        page_invoke(*harness_, "set_setting", {{"key", "lrclib_base_url"}, {"value", lrclib_->base()}});
    ASSERT_TRUE(base.contains("ok")) << base.dump();
    // The tests compare French labels such as "Synchronisé" and "Réessayer".
    ASSERT_NO_FATAL_FAILURE(in_french());

    ASSERT_EQ(write_music_folder(folder()), "");
    ASSERT_EQ(write_tracks(folder(), {red_hires_track()}), "");
    // red_path() returns a fresh path, so changing the extension touches no shared value. The
    // temporary stream is destroyed at the end of the statement, which flushes and closes the file
    // before the import.
    std::ofstream(red_path().replace_extension(".lrc")) << lrc_text();
    std::string error;
    ASSERT_GT(import_library(*harness_, "Collection", folder(), &error), 0) << error;
  }
  // The lyrics server goes last, so a lookup still running during the base teardown has something
  // to talk to.
  void TearDown() override {
    SoundWindowTest::TearDown();
    lrclib_.reset();
  }

  fs::path folder() { return harness_->environment().root() / "music"; }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }
  fs::path red_path() { return folder() / red_hires_track().file; }

  bool wait(const std::string& script) { return harness_->wait_for_script(script); }
  std::string status() {
    return page().execute("return window.__kvAutomation.player.player.get().status").get<std::string>();
  }
  // A failed call gives -1, which no expected level equals, so volume_is() keeps polling instead
  // of passing by chance.
  int volume() {
    const Json v = page_invoke(*harness_, "get_volume", Json::object());
    return v.contains("ok") ? v["ok"].get<int>() : -1;
  }
  bool volume_is(int level) {
    return wait_until([&] { return volume() == level; }, event_deadline, 50ms);
  }
  // The page's volume level has caught up with the backend's.
  bool page_volume_is(int level) {
    return wait("return window.__kvAutomation.player.volume.get() === " + std::to_string(level));
  }
  // Calls of `name` the page made since `since` (the page's Date.now()).
  int calls_since(const std::string& name, double since) {
    // Both times come from the page's own clock, so the test process and the page need not agree
    // on the time. The bound is inclusive: a call in the same millisecond as `since` counts.
    return page()
        .execute(
            "return window.__kvCallJournal.filter((e) => e.name === arguments[0] && e.at >= "
            "arguments[1]).length",
            Json::array({name, since}))
        .get<int>();
  }
  double page_now() { return page().execute("return Date.now()").get<double>(); }
  // A focused button takes Space as its own click, and a focused field takes letters as text.
  // Dropping the focus leaves the keys to the page's shortcuts.
  void blur() { page().execute("document.activeElement?.blur()"); }
  void real_click(const std::string& selector) { page().click(page().find_css(selector)); }

  // Waits for the path only. Callers still have to wait for the content they need.
  void navigate(const std::string& path) {
    page().execute("window.__kvAutomation.navigate(arguments[0])", Json::array({path}));
    ASSERT_TRUE(wait("return location.pathname === " + Json(path).dump()));
  }

  // The track at `path` loaded as the whole queue, not playing; its cover the
  // library's thumbnail.
  void load(const fs::path& path, const std::string& title, const std::string& artist) {
    // The track's own cache entry wins over the file's. The LEFT JOIN keeps the row when neither
    // exists, and the script below turns an empty cover into null.
    const std::string cover =
        database_text(database(),
                      "SELECT c.thumbnail_path FROM library_files f "
                      "JOIN library_tracks t ON t.file_id = f.id "
                      "LEFT JOIN library_cache c ON c.id = COALESCE(t.cache_id, f.cache_id) "
                      "WHERE f.path = '" +
                          path.string() + "'");
    // The script starts a chain of promises and returns at once, so the result is left in
    // __kvLoaded. It is reset first, or the outcome of an earlier load would end the wait too
    // soon. Playback stops before the queue is replaced, and the preload reads the track from the
    // new queue.
    page().execute(
        "const P = window.__kvAutomation.player;"
        "window.__kvLoaded = null;"
        "P.playerService.stopPlay()"
        "  .then(() => P.queueState.loadTracks([{queueId: crypto.randomUUID(), profilId: 1, position: 0,"
        "    path: arguments[0], title: arguments[1], artist: arguments[2], duration: 30,"
        "    cover: arguments[3] || null}]))"
        "  .then(() => P.playerService.preloadTrack(P.queueState.get().tracks[0]))"
        "  .then(() => (window.__kvLoaded = 'ok'), (e) => (window.__kvLoaded = String(e)));",
        Json::array({path.string(), title, artist, cover}));
    ASSERT_TRUE(wait("return window.__kvLoaded !== null"));
    // The wait accepts any outcome and this line compares it, so a rejected promise shows its own
    // error text instead of a timeout.
    ASSERT_EQ(page().execute("return window.__kvLoaded"), "ok");
    ASSERT_TRUE(
        wait("return window.__kvAutomation.player.player.get().pathFile === " + Json(path.string()).dump()));
  }
  // The red track loaded and started with the bar's play button.
  void play_red() {
    ASSERT_NO_FATAL_FAILURE(load(red_path(), "Rouge", "Mira Sol"));
    real_click("[data-player-bar] [data-play]");
    // A position past 0.2 s shows that the sound is moving on, which the status alone would not.
    ASSERT_TRUE(
        wait("const p = window.__kvAutomation.player.player.get();"
             "return p.status === 'playing' && p.shownPosition > 0.2"))
        << page().execute("return window.__kvAutomation.player.player.get()").dump();
  }
  // Paused by the player, then moved to `seconds`.
  void pause_at(double seconds) {
    // Pausing first keeps the position from drifting after the seek. The pause is skipped when
    // nothing plays, and Promise.resolve lets the chain go on from null.
    page().execute(
        "const P = window.__kvAutomation.player; window.__kvDone = null;"
        "Promise.resolve(P.player.get().status === 'playing' ? P.playerService.pauseFile() : null)"
        "  .then(() => P.playerService.seekTo(arguments[0]))"
        "  .then(() => (window.__kvDone = 'ok'), (e) => (window.__kvDone = String(e)));",
        Json::array({seconds}));
    ASSERT_TRUE(wait("return window.__kvDone !== null"));
    ASSERT_EQ(page().execute("return window.__kvDone"), "ok");
    ASSERT_TRUE(
        wait("const p = window.__kvAutomation.player.player.get();"
             "return p.status === 'paused' && Math.abs(p.shownPosition - " +
             std::to_string(seconds) + ") < 0.01"));
  }
  // Serves the failure messages; "(none)" tells a missing panel from one in another state.
  std::string lyrics_state() {
    return page()
        .execute("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsState ?? '(none)'")
        .get<std::string>();
  }
  bool lyrics_state_is(const std::string& wanted) {
    return wait("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsState === " +
                Json(wanted).dump());
  }
  // The panel's one active line is `index`, those before it past.
  bool active_line_is(int index) {
    return wait(
        "const lines = [...document.querySelectorAll('[data-lyrics-panel] [data-lyric-line]')];"
        "const states = lines.map((l) => l.dataset.lyricState);"
        "return states.length === " +
        std::to_string(lrc_lines.size()) +
        " && states.filter((s) => s === 'active').length === 1 && states[" + std::to_string(index) +
        "] === 'active' && states.slice(0, " + std::to_string(index) + ").every((s) => s === 'past')");
  }

  // Created in SetUp, because its folder lies under the harness's root, which exists only once the
  // window is open.
  std::unique_ptr<FakeCatalogue> lrclib_;
};

TEST_F(UiShortcutsLyricsWindow, KeysPlayPauseChangeTheVolumeAndTheEditorMovesTheMute) {
  ASSERT_NO_FATAL_FAILURE(play_red());
  const int start = volume();
  // These bounds keep the later levels readable: above 10, the start cannot be mistaken for the 0,
  // 5 and 10 expected further on, and at 90 or less a step of 5 stays under 100.
  ASSERT_GT(start, 10);
  ASSERT_LE(start, 90);
  ASSERT_TRUE(page_volume_is(start));

  // Space pauses, and plays again.
  blur();
  page().press_keys({" "});
  ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().status === 'paused'")) << status();
  page().press_keys({" "});
  ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().status === 'playing'")) << status();

  // In the quick search the space is typed, nothing pauses.
  const double typed_at = page_now();
  // The time was taken before this click, so the journal check below covers the whole stay in the
  // field.
  real_click("[data-quick-search-input]");
  ASSERT_TRUE(wait("return document.activeElement?.matches('[data-quick-search-input]') === true"));
  // Each pair is a key going down (true) and up (false), so the three keys are typed one after the
  // other and not held together.
  page().key_actions({{true, "a"}, {false, "a"}, {true, " "}, {false, " "}, {true, "b"}, {false, "b"}});
  ASSERT_TRUE(wait("return document.querySelector('[data-quick-search-input]').value === 'a b'"))
      << page().execute("return document.querySelector('[data-quick-search-input]').value").dump();
  // Checked only after "a b" has arrived, so the space has been handled and a count of 0 means
  // something.
  EXPECT_EQ(calls_since("pause_play", typed_at), 0);
  EXPECT_EQ(status(), "playing");
  const Json none = Json::object();
  page().command("POST", "element/" + page().find_css("[data-quick-search-input]") + "/clear", &none);
  blur();

  // ArrowUp raises the volume by 5, M mutes.
  page().press_keys({arrow_up});
  EXPECT_TRUE(volume_is(start + 5)) << volume();
  page().press_keys({"m"});
  EXPECT_TRUE(volume_is(0)) << volume();
  // Waits until the page also holds 0 before the next key. ArrowUp then counts from the muted
  // level, 0 + 5 = 5, and not from the level before the mute.
  ASSERT_TRUE(page_volume_is(0));
  page().press_keys({arrow_up});
  ASSERT_TRUE(volume_is(5)) << volume();

  // The editor gives Shift+M to the mute.
  ASSERT_NO_FATAL_FAILURE(navigate("/settings/shortcuts"));
  // Makes sure the mute still has its plain M, so the combination seen later comes from the edit.
  ASSERT_TRUE(wait("return !!document.querySelector('[data-shortcut-edit=\"mute\"] [data-combo=\"M\"]')"));
  real_click("[data-shortcut-edit=\"mute\"]");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-shortcut-edit=\"mute\"][data-editing]')"));
  page().press_keys({shift, "m"});
  // The editor must have left its editing state and show the new combination; either one alone
  // could be a step on the way.
  ASSERT_TRUE(
      wait("return !!document.querySelector('[data-shortcut-edit=\"mute\"]:not([data-editing]) "
           "[data-combo=\"Shift+M\"]')"))
      << text("[data-shortcut-edit=\"mute\"]");
  // The caps show the French key name "Maj", while the attribute above and the stored setting keep
  // "Shift".
  EXPECT_EQ(
      page().execute("return [...document.querySelectorAll('[data-shortcut-edit=\"mute\"] [data-key-cap]')]"
                     ".map((k) => k.textContent.trim())"),
      Json::array({"Maj", "M"}));
  EXPECT_TRUE(wait_until(
      [&] {
        // The exact text matters: only the changed action is stored, and the other shortcuts,
        // ArrowUp among them, work without an entry.
        return database_text(database(), "SELECT value FROM settings WHERE key = 'shortcuts'") ==
               R"({"mute":["Shift+M"]})";
      },
      event_deadline, 100ms))
      << database_text(database(), "SELECT value FROM settings WHERE key = 'shortcuts'");
  window_screenshot(harness_->environment(), page(), suite, "shortcuts-page");

  // Plain M mutes no more (the ArrowUp after it landed, no mute call went out); Shift+M does.
  blur();
  const double keys_at = page_now();
  page().press_keys({"m"});
  page().press_keys({arrow_up});
  // The level was left at 5, so one step gives 10. Had M muted first, the step would have started
  // from 0.
  ASSERT_TRUE(volume_is(10)) << volume();
  EXPECT_EQ(calls_since("mute", keys_at), 0);
  page().press_keys({shift, "m"});
  EXPECT_TRUE(volume_is(0)) << volume();
  // The count starts before the plain M, so exactly one call covers both: none from M, one from
  // Shift+M.
  EXPECT_EQ(calls_since("mute", keys_at), 1);
  page().release_actions();
}

TEST_F(UiShortcutsLyricsWindow, TheLyricsPanelFollowsThePlayerAndShowsEmptyAndFailedLookups) {
  ASSERT_NO_FATAL_FAILURE(play_red());
  real_click("[data-lyrics-toggle]");
  ASSERT_TRUE(wait("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsPanel === 'open'"));
  ASSERT_TRUE(lyrics_state_is("ready")) << lyrics_state();

  // The sidecar's lines, synced, from "fichier .lrc".
  Json want = Json::array();
  // Comparing the whole list also proves that the [ti:] and [ar:] headers and the time stamps are
  // not shown as lyrics.
  for (const Line& line : lrc_lines) want.push_back(line.text);
  EXPECT_EQ(page().execute("return [...document.querySelectorAll('[data-lyrics-panel] [data-lyric-line]')]"
                           ".map((l) => l.textContent.trim())"),
            want);
  EXPECT_EQ(text("[data-lyrics-panel] [data-lyrics-source]"), "fichier .lrc");
  EXPECT_EQ(text("[data-lyrics-panel] [data-lyrics-synced]"), "Synchronisé");

  // The active line follows the player's position, forward and back.
  ASSERT_NO_FATAL_FAILURE(pause_at(14.5));
  EXPECT_TRUE(active_line_is(3));
  ASSERT_NO_FATAL_FAILURE(pause_at(2));
  EXPECT_TRUE(active_line_is(0));

  // A click on a line seeks to it.
  real_click("[data-lyrics-panel] [data-lyric-line=\"5\"]");
  EXPECT_TRUE(active_line_is(5));
  EXPECT_TRUE(wait_until(
      [&] {
        const double at = position();
        return at >= lrc_lines[5].at - 0.25 && at <= lrc_lines[5].at + 1;
      },
      event_deadline, 50ms))
      << position();

  // Over the red cover's blurred backdrop.
  const fs::path shot = window_screenshot(harness_->environment(), page(), suite, "lyrics-panel");
  const ElementShot panel = check_element(page(), shot, "[data-lyrics-panel]");
  EXPECT_TRUE(panel.found && panel.on_screen && !panel.covered && panel.spread > 2.0) << panel.describe();
  // The mean red must exceed green and blue by more than 30 each. A neutral grey panel, with its
  // three means about equal, would fail.
  EXPECT_GT(panel.mean.r, panel.mean.g + 30) << panel.describe();
  EXPECT_GT(panel.mean.r, panel.mean.b + 30) << panel.describe();

  // A track without lyrics: LRCLIB's stand-in knows nothing (404).
  const MusicTrack& salt = sample_tracks()[0];
  // No sidecar was written for this track, so its lyrics have to be asked of the server.
  ASSERT_NO_FATAL_FAILURE(load(folder() / salt.file, salt.title, salt.artist));
  ASSERT_TRUE(lyrics_state_is("empty")) << lyrics_state();
  EXPECT_EQ(text("[data-lyrics-empty] p"), "Pas de paroles disponibles");
  const Json asked = lrclib_->log();
  ASSERT_FALSE(asked.empty());
  // The log goes back to the setup and the red track was loaded first. A first entry about "Salt
  // Wind" therefore shows that the red track's sidecar was used without a request.
  EXPECT_EQ(asked[0]["path"], "/api/get");
  EXPECT_NE(asked[0]["query"].get<std::string>().find("track_name=Salt%20Wind"), std::string::npos)
      << asked.dump();

  // The stand-in failing (500): the error state says the service refused, in French; its retry, once the
  // stand-in answers, ends empty.
  lrclib_->set_fixture({{"routes", {{"/api/get", {{"status", 500}, {"json", {{"error", "down"}}}}}}}});
  const MusicTrack& grey = sample_tracks()[1];
  // Loading another track starts a lookup under the failing fixture.
  ASSERT_NO_FATAL_FAILURE(load(folder() / grey.file, grey.title, grey.artist));
  ASSERT_TRUE(lyrics_state_is("error")) << lyrics_state();
  EXPECT_EQ(text("[data-lyrics-error-text]"), "LRCLIB a refusé la demande");
  EXPECT_EQ(text("[data-lyrics-retry]"), "Réessayer");
  window_screenshot(harness_->environment(), page(), suite, "lyrics-error");
  // With no routes left the server answers 404 again, so the retry must end in "empty" without the
  // track being loaded anew.
  lrclib_->set_fixture({{"routes", Json::object()}});
  real_click("[data-lyrics-retry]");
  EXPECT_TRUE(lyrics_state_is("empty")) << lyrics_state();

  // The mini player's lyrics tab, on the red track paused at 9.5 s.
  real_click("[data-lyrics-close]");
  // Comparing with "not open" also accepts a panel that has left the DOM, where the value is
  // undefined.
  ASSERT_TRUE(wait("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsPanel !== 'open'"));
  ASSERT_NO_FATAL_FAILURE(play_red());
  ASSERT_NO_FATAL_FAILURE(pause_at(9.5));
  real_click("[data-window-button='mini']");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-mini-player]')"));
  real_click("[data-mini-tab='lyrics']");
  // The window grown by the tab, and the page laid out at that height.
  ASSERT_TRUE(wait_until(
      [&] {
        // Three heights must agree on the mini player's base plus 300: the window's as the backend
        // reports it, the page's viewport and the mini player's own box. They settle at different
        // moments, so all are read again on each try.
        const Json size = page_invoke(*harness_, "plugin:window|inner_size", Json::object());
        const Json page_size = page().execute(
            "return [window.__kvAutomation.compact.miniBase() + 300, window.innerHeight,"
            " document.querySelector('[data-mini-player]').getBoundingClientRect().height]");
        return size.contains("ok") && size["ok"]["height"] == page_size[0] && page_size[1] == page_size[0] &&
               page_size[2] == page_size[0];
      },
      event_deadline, 100ms))
      << page_invoke(*harness_, "plugin:window|inner_size", Json::object()).dump();
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-mini-lyrics] [data-mini-lyric]').length === " +
                   std::to_string(lrc_lines.size())));
  // Index 2 is the line at 9 s, current at 9.5 s; the bold class checked next marks it as such.
  EXPECT_EQ(text("[data-mini-lyrics] [data-mini-lyric=\"2\"]"), lrc_lines[2].text);
  EXPECT_TRUE(
      wait("return document.querySelector('[data-mini-lyric=\"2\"]').classList.contains('font-semibold')"));
  EXPECT_NE(text("[data-mini-lyrics-source]").find("fichier .lrc"), std::string::npos)
      << text("[data-mini-lyrics-source]");
  const fs::path mini = window_screenshot(harness_->environment(), page(), suite, "mini-lyrics");
  const ElementShot tab = check_element(page(), mini, "[data-mini-lyrics]");
  EXPECT_TRUE(tab.found && tab.on_screen && !tab.covered && tab.spread > 2.0) << tab.describe();
  // The player bar belongs to the full window, so its return shows that the mini player has been
  // left.
  real_click("[data-mini-restore]");
  EXPECT_TRUE(wait("return !!document.querySelector('[data-player-bar]')"));
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
