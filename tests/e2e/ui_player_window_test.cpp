// The player bar and the compact players in the real window against the real
// backend: an imported 24-bit 96 kHz FLAC with a red cover loaded as the
// queue, its tags, format and track colour in the bar, played from the bar's
// button; the mini player (380 px wide, kept above), the micro player
// (220 × 220), the way back to the earlier size and place, and the mini
// player's close button while no tray icon is shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "support/music_library.hpp"
#include "support/sound_server.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UiPlayerWindow : public SoundWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_window(pulse_with_one_sink()));
    x11_ = std::make_unique<X11Display>(harness_->environment().display());
    ASSERT_NO_FATAL_FAILURE(in_french());
  }
  void TearDown() override {
    x11_.reset();
    SoundWindowTest::TearDown();
  }

  // The window's answer to a size or place query; null when it failed.
  Json window(const std::string& query) {
    const Json r = page_invoke(*harness_, "plugin:window|" + query, Json::object());
    return r.contains("ok") ? r["ok"] : Json();
  }
  bool wait_window(const std::string& query, const Json& want) {
    return wait_until([&] { return window(query) == want; }, event_deadline, 100ms);
  }
  // The main window among the client windows, once the window manager manages it.
  unsigned long main_window() {
    unsigned long found = 0;
    wait_until(
        [&] {
          for (unsigned long w : x11_->windows_titled("Kalvestra"))
            if (!x11_->wm_state(w).empty()) found = w;
          return found != 0;
        },
        event_deadline, 100ms);
    return found;
  }
  bool kept_above(unsigned long w) {
    for (const std::string& s : x11_->net_wm_state(w))
      if (s == "_NET_WM_STATE_ABOVE") return true;
    return false;
  }

  std::unique_ptr<X11Display> x11_;
};

TEST_F(UiPlayerWindow, TheBarPlaysAndTheCompactPlayersEnterResizeAndLeave) {
  const MusicTrack& track = red_hires_track();
  const fs::path folder = harness_->environment().root() / "music";
  ASSERT_EQ(write_tracks(folder, {track}), "");
  std::string error;
  ASSERT_GT(import_library(*harness_, "Rouge", folder, &error), 0) << error;
  const fs::path file = folder / track.file;
  const std::string cover = database_text(harness_->environment().app_data_dir() / "kalvestra.db",
                                          "SELECT c.thumbnail_path FROM library_files f "
                                          "JOIN library_tracks t ON t.file_id = f.id "
                                          "JOIN library_cache c ON c.id = COALESCE(t.cache_id, f.cache_id) "
                                          "WHERE f.path = '" + file.string() + "'");
  ASSERT_FALSE(cover.empty());

  // Loaded as the queue: the bar shows the file, paused at its start.
  page().execute(
      "const P = window.__kvAutomation.player;"
      "window.__kvLoaded = null;"
      "P.queueState.loadTracks([{queueId: crypto.randomUUID(), profilId: 1, position: 0, path: arguments[0],"
      "  title: 'Rouge', artist: 'Mira Sol', duration: 30, cover: arguments[1]}])"
      "  .then(() => P.playerService.preloadTrack(P.queueState.get().tracks[0]))"
      "  .then(() => (window.__kvLoaded = 'ok'), (e) => (window.__kvLoaded = String(e)));",
      Json::array({file.string(), cover}));
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvLoaded !== null"));
  ASSERT_EQ(page().execute("return window.__kvLoaded"), "ok");
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelector('[data-player-bar] [data-title]')?.textContent.trim() === 'Rouge'"));
  EXPECT_EQ(text("[data-player-bar] [data-artist]"), "Mira Sol");
  EXPECT_EQ(text("[data-player-bar] [data-album]"), "Rouge");
  EXPECT_EQ(text("[data-player-bar] [data-year]"), "2024");
  EXPECT_EQ(text("[data-player-bar] [data-format]"), "FLAC");
  EXPECT_EQ(text("[data-player-bar] [data-resolution]"), "24 bit · 96 kHz");
  // The red cover's tint, read through the asset scheme.
  ASSERT_TRUE(harness_->wait_for_script(
      "const s = document.querySelector('[data-player-bar]').style;"
      "return s.getPropertyValue('--lh').trim() === '29' && s.getPropertyValue('--ls').trim() === '1'"))
      << page().execute("return [document.querySelector('[data-player-bar]').getAttribute('style'),"
                        " window.__kvAutomation.player.couleurMorceau]").dump();

  // The bar's play button plays it, and the seek bar moves.
  click("[data-player-bar] [data-play]");
  ASSERT_TRUE(harness_->wait_for_script(
      "const p = window.__kvAutomation.player.player.get(); return p.status === 'playing' && p.shownPosition > 1"))
      << page().execute("return window.__kvAutomation.player.player.get()").dump();
  const double seek = page()
                          .execute("return Number(document.querySelector('[data-player-bar] [data-seek-input]').value)")
                          .get<double>();
  ASSERT_TRUE(harness_->wait_for_script(
      "return Number(document.querySelector('[data-player-bar] [data-seek-input]').value) > " +
      std::to_string(seek + 1)));

  const unsigned long w = main_window();
  ASSERT_NE(w, 0u);
  const Json size = window("inner_size"), place = window("outer_position");
  ASSERT_TRUE(size.is_object() && place.is_object());
  EXPECT_FALSE(kept_above(w));

  // Mini: 380 px wide and kept above the other windows.
  click("[data-window-button='mini']");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-mini-player]')"));
  ASSERT_TRUE(wait_until([&] { return window("inner_size")["width"] == 380; }, event_deadline, 100ms))
      << window("inner_size").dump();
  ASSERT_TRUE(wait_until([&] { return kept_above(w); }, event_deadline, 100ms));

  // Micro: the cover alone in 220 × 220.
  click("[data-mini-micro]");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-micro-player]')"));
  ASSERT_TRUE(wait_window("inner_size", Json{{"width", 220}, {"height", 220}})) << window("inner_size").dump();

  // Back to mini, then to the full window at its earlier size and place.
  page().execute("window.__kvAutomation.compact.exitMicro()");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-mini-restore]')"));
  ASSERT_TRUE(wait_until([&] { return window("inner_size")["width"] == 380; }, event_deadline, 100ms));
  click("[data-mini-restore]");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-player-bar]')"));
  EXPECT_TRUE(wait_window("inner_size", size)) << window("inner_size").dump() << size.dump();
  EXPECT_TRUE(wait_window("outer_position", place)) << window("outer_position").dump() << place.dump();
  EXPECT_TRUE(wait_until([&] { return !kept_above(w); }, event_deadline, 100ms));

  // Closing the mini player with minimize_to_tray "true" (the default) and no tray icon:
  // the window is minimised, not hidden, and the mini mode stays on.
  EXPECT_EQ(page_invoke(*harness_, "plugin:tray|is_icon_shown", Json::object()), Json({{"ok", false}}));
  click("[data-window-button='mini']");
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-mini-close]')"));
  click("[data-mini-close]");
  ASSERT_TRUE(wait_until([&] { return x11_->wm_state(w) == "iconic"; }, event_deadline, 100ms)) << x11_->wm_state(w);
  x11_->activate(w);
  ASSERT_TRUE(wait_until([&] { return x11_->wm_state(w) == "normal"; }, event_deadline, 100ms));
  EXPECT_EQ(page().execute("let v; window.__kvAutomation.compact.miniPlayerActive.subscribe((x) => (v = x))(); return v;"),
            true);
}

}  // namespace
}  // namespace kal::test
