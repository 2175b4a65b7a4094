// Every place the frame leads to, visited in the real window while a tone
// plays on a PulseAudio null sink: paths without a page show the error page
// inside the frame, the document is never loaded again (a mark set on
// `window` survives), and the sink's monitor hears the tone without a break.
// The settings area is left by its back control, Escape, Alt+Left and the
// mouse's back button, typed and clicked through X.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/sound_server.hpp"
#include "support/sound_window.hpp"
#include "support/spectrum.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double sink_rate = 48000;
constexpr int tone_hz = 440;

struct Visit {
  const char* path;   // as the link or button asks for it
  const char* lands;  // the address shown afterwards
  bool error;         // the error page, not a page
};

// The profile menu, the sidebar gear, the "…" menu, the quality badge, Manage,
// the genre pills, the quick search, the Playlists tab, the output menu, and
// the pages that exist.
constexpr Visit visits[] = {
    {"/feedback", "/feedback", false},
    {"/settings/about", "/settings/about", false},
    {"/settings/guide", "/settings/guide", false},
    {"/settings/aide", "/settings/aide", true},
    {"/library/1/genres/Rock%20%26%20Roll/x", "/library/1/genres/Rock%20%26%20Roll/x", true},
    {"/settings/network", "/settings/network", false},
    {"/settings/audio", "/settings/audio", false},
    {"/settings/storage", "/settings/storage", false},
    {"/stats", "/stats", false},
    {"/search?q=tone", "/search?q=tone", false},
    {"/playlists", "/playlists", false},
    {"/podcasts", "/podcasts", false},
    {"/podcasts/subscriptions", "/podcasts/subscriptions", false},
    {"/podcasts/downloads", "/podcasts/downloads", false},
    {"/podcasts/12", "/podcasts/12", false},
    {"/radios", "/radios", false},
    {"/settings", "/settings/general", false},
    {"/settings/appearance", "/settings/appearance", false},
    {"/import", "/import", false},
    {"/library", "/library", false},
    {"/", "/", false},
};

class UiRoutesWindow : public SoundWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_window(pulse_with_one_sink()));
    x11_ = std::make_unique<X11Display>(harness_->environment().display());
  }
  void TearDown() override {
    x11_.reset();
    SoundWindowTest::TearDown();
  }

  void go(const std::string& path) {
    page().execute("void window.__kvAutomation.navigate(arguments[0])", Json::array({path}));
  }
  bool wait_at(const std::string& shown) {
    const std::string script = "return location.pathname + location.search === " + Json(shown).dump() +
                               " && !!document.querySelector('[data-frame]')";
    return harness_->wait_for_script(script);
  }
  bool same_document() { return page().execute("return window.__kvSameDocument === true") == true; }

  void screenshot(const std::string& name) {
    std::cout << "screenshot: "
              << window_screenshot(harness_->environment(), page(), "ui_routes", name).string() << "\n";
  }

  // The mouse over the middle of the page, the window focused.
  void focus_window() {
    const Json pos = page_invoke(*harness_, "plugin:window|outer_position", Json::object());
    const Json size = page_invoke(*harness_, "plugin:window|inner_size", Json::object());
    ASSERT_TRUE(pos.contains("ok") && size.contains("ok")) << pos.dump() << size.dump();
    for (unsigned long w : x11_->windows_titled("Kalvestra")) x11_->activate(w);
    x11_->pointer_move(pos["ok"]["x"].get<int>() + size["ok"]["width"].get<int>() / 2,
                       pos["ok"]["y"].get<int>() + size["ok"]["height"].get<int>() / 2);
    ASSERT_TRUE(harness_->wait_for_script("return document.hasFocus()"));
  }

  std::unique_ptr<X11Display> x11_;
};

TEST_F(UiRoutesWindow, EveryPlaceTheFrameLeadsToKeepsTheDocumentAndTheSound) {
  ASSERT_TRUE(harness_->wait_for_script(playback_settled, 60s));
  const fs::path file = harness_->environment().root() / "tone.flac";
  const auto made = run_process({"/usr/bin/sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.string(),
                                 "synth", "600", "sine", std::to_string(tone_hz), "vol", "0.5"},
                                {});
  ASSERT_EQ(made.status, 0) << made.err;
  run("P.queueState.loadTracks([{queueId: crypto.randomUUID(), profilId: 1, position: 0, path: " +
      Json(file.string()).dump() +
      ", title: 'Tone', artist: null, duration: 600, cover: null}])"
      ".then(() => (P.playerService.expectExplicitAction(), "
      "P.playerService.playFile(P.queueState.get().tracks[0])))");
  ASSERT_TRUE(
      harness_->wait_for_script("return window.__kvAutomation.player.player.get().shownPosition > 1", 60s))
      << page().execute("return [String(window.__kvRun), window.__kvAutomation.player.player.get()]").dump();
  page().execute("window.__kvSameDocument = true");
  auto recording = server_->record("kal");

  for (const Visit& v : visits) {
    SCOPED_TRACE(v.path);
    go(v.path);
    ASSERT_TRUE(wait_at(v.lands)) << page().url();
    const std::string shown = v.error ? "return !!document.querySelector('[data-frame] [data-error-page]')"
                                      : "return !document.querySelector('[data-error-page]')";
    ASSERT_TRUE(harness_->wait_for_script(shown));
    EXPECT_EQ(text("[data-error-page] h1"), v.error ? "404" : "(none)");
    ASSERT_TRUE(same_document());
  }
  go("/library/1/genres/Rock/x");
  ASSERT_TRUE(wait_at("/library/1/genres/Rock/x"));
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-error-message]')"));
  EXPECT_EQ(text("[data-error-message]"), "Page not found");
  screenshot("error-page");

  // Out of the settings area: its back control, Escape, Alt+Left, the mouse's back button.
  ASSERT_NO_FATAL_FAILURE(focus_window());
  const auto enter = [&](const std::string& from) {
    go(from);
    ASSERT_TRUE(wait_at(from));
    go("/settings/audio");
    ASSERT_TRUE(wait_at("/settings/audio"));
    ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-settings-back]')"));
  };
  ASSERT_NO_FATAL_FAILURE(enter("/import"));
  screenshot("settings-back");
  click("[data-settings-back]");
  ASSERT_TRUE(wait_at("/"));
  ASSERT_NO_FATAL_FAILURE(enter("/import"));
  x11_->key_combo({"Escape"});
  ASSERT_TRUE(wait_at("/"));
  ASSERT_NO_FATAL_FAILURE(enter("/stats"));
  x11_->key_combo({"Alt_L", "Left"});
  ASSERT_TRUE(wait_at("/stats"));
  ASSERT_NO_FATAL_FAILURE(enter("/import"));
  x11_->pointer_click(8);
  ASSERT_TRUE(wait_at("/import")) << page().url();
  // One step each: the forward button comes back to the settings page.
  x11_->pointer_click(9);
  ASSERT_TRUE(wait_at("/settings/audio")) << page().url();
  ASSERT_TRUE(same_document());

  // The tone went on throughout: every quarter second holds it.
  ASSERT_TRUE(
      harness_->wait_for_script("return window.__kvAutomation.player.player.get().status === 'playing'"));
  const std::vector<float> left = channel_of(recording->stop(), 2, 0);
  const std::size_t window = static_cast<std::size_t>(sink_rate / 4);
  ASSERT_GT(left.size(), 8 * window);
  int quiet = 0;
  for (std::size_t at = 0; at + window <= left.size(); at += window)
    if (measure_tone(std::span<const float>(left.data() + at, window), sink_rate, tone_hz).snr_db < 20)
      ++quiet;
  EXPECT_EQ(quiet, 0) << left.size() / window << " quarter seconds";
  EXPECT_EQ(ok_calls("play_file"), 1);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
