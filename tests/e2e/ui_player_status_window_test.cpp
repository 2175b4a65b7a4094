// The player bar in the real window against the real backend with no sound
// server reachable (PULSE_SERVER names a socket nobody listens on, and the
// machine has no sound card): a double-clicked row that cannot start shows
// the error, the bar goes back to stopped and its clock stays at 0:00; after
// a restart, the saved current entry shows its saved position and its
// duration before Play. Screenshots of both land in the build tree's
// ui-screens/ui_player_status/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// PULSE_SERVER for the scope; the previous value comes back at the end.
class UnreachableSoundServer {
 public:
  explicit UnreachableSoundServer(const fs::path& socket) {
    // The value is copied into a string because the setenv call that follows can invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv("PULSE_SERVER")) previous_ = old;
    ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
  }
  ~UnreachableSoundServer() {
    // An empty optional means the variable was not set, so it is removed again; a variable that
    // was set but empty is put back as empty.
    if (previous_)
      ::setenv("PULSE_SERVER", previous_->c_str(), 1);
    else
      ::unsetenv("PULSE_SERVER");
  }
  // A copy would restore the variable a second time from its own destructor, so copying is ruled
  // out.
  UnreachableSoundServer(const UnreachableSoundServer&) = delete;
  UnreachableSoundServer& operator=(const UnreachableSoundServer&) = delete;

 private:
  std::optional<std::string> previous_;
};

class UiPlayerStatusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the harness is built, because a process receives its environment when it starts.
    server_ = std::make_unique<UnreachableSoundServer>(nowhere_.path() / "no-server");
    harness_ = std::make_unique<WindowHarness>();
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s)) << harness_->environment().logs();
    const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
    ASSERT_TRUE(language.contains("ok")) << language.dump();
    // The page is loaded again after the language is stored, and the tests look for French text.
    // The reload discards the page's state, so readiness is awaited a second time.
    page().refresh();
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
    ASSERT_TRUE(harness_->wait_for_script(playback_settled, 60s));
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    // The harness goes first, so the variable keeps its test value until the window is gone.
    harness_.reset();
    server_.reset();
  }

  WebDriverSession& page() { return harness_->session(); }

  // A 20 s tone imported into a library; its path.
  std::string imported_tone() {
    const fs::path folder = harness_->environment().root() / "tones";
    fs::create_directories(folder);
    const std::string path = (folder / "tone.flac").string();
    // Sox generates the tone from no input file: 44.1 kHz, stereo, 16 bit, a 440 Hz sine at half
    // volume. Its 20 seconds match the duration the restore test saves.
    const auto made = run_process({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                                   "20", "sine", "440", "vol", "0.5"},
                                  {});
    // The fatal assertions need a void function, so this one uses EXPECT and the tests check
    // library_ themselves.
    EXPECT_EQ(made.status, 0) << made.err;
    std::string error;
    library_ = import_library(*harness_, "Tons", folder, &error);
    EXPECT_GT(library_, 0) << error;
    return path;
  }

  // The selector travels as a script argument and needs no quoting. A missing element gives
  // "(none)", which keeps it apart from an element with empty text.
  std::string text(const std::string& selector) {
    const Json t = page().execute(
        "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
        Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "(none)";
  }
  Json player() { return page().execute("return window.__kvAutomation.player.player.get()"); }

  void screenshot(const std::string& name) {
    window_screenshot(harness_->environment(), page(), "ui_player_status", name);
  }

  // Members are destroyed in reverse order, so even without TearDown the harness would go before
  // the variable is restored, and the folder last.
  TempDir nowhere_;
  std::unique_ptr<UnreachableSoundServer> server_;
  std::unique_ptr<WindowHarness> harness_;
  // Stays 0 until imported_tone() runs; the tests stop unless it is positive afterwards.
  std::int64_t library_ = 0;
};

TEST_F(UiPlayerStatusWindow, ARowThatCannotStartShowsTheErrorAndTheBarStops) {
  const std::string path = imported_tone();
  ASSERT_GT(library_, 0);
  page().execute("window.__kvAutomation.navigate(arguments[0]);",
                 Json::array({"/library/" + std::to_string(library_) + "/tracks"}));
  ASSERT_TRUE(
      harness_->wait_for_script("return document.querySelectorAll('[data-track-row]').length === 1", 60s))
      << page()
             .execute("return document.querySelector('main[data-page-area]')?.innerHTML.slice(0, 2000)")
             .dump();

  // Every position the bar shows from now on.
  page().execute(
      "window.__kvShown = 0; window.__kvAutomation.player.player.subscribe("
      "  (p) => { window.__kvShown = Math.max(window.__kvShown, p.shownPosition); });");
  // Sent after the subscription above, which keeps the highest position seen: a jump to 1 that
  // falls back to 0 would still leave 1. The event bubbles so that a handler on a parent element
  // receives it too.
  page().execute(
      "document.querySelector('[data-track-row]').dispatchEvent(new MouseEvent('dblclick', {bubbles: "
      "true}))");

  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-toast=\"error\"]')", 60s))
      << player().dump() << " "
      << page().execute("return window.__kvCallJournal.map((e) => e.name).join(' ')");
  EXPECT_NE(text("[data-toast=\"error\"]").find("Lecture impossible"), std::string::npos)
      << text("[data-toast=\"error\"]");
  EXPECT_TRUE(harness_->wait_for_script("return window.__kvAutomation.player.player.get().status === 'idle'"))
      << player().dump();
  // The failed file stays the current one; only the status goes back.
  EXPECT_EQ(player()["pathFile"], path);
  EXPECT_EQ(player()["isPreparing"], false);
  EXPECT_NE(harness_->environment().logs().find("Erreur lecture fichier"), std::string::npos);
  screenshot("player-start-failed");

  // A clock running on its own would be past 0:02 by now.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(text("[data-player-bar] [data-position]"), "0:00");
  // The clock text shows whole seconds, so it could hide a position such as 0.4; the recorded
  // maximum must be exactly 0.
  EXPECT_EQ(page().execute("return window.__kvShown"), 0);
  EXPECT_EQ(player()["status"], "idle");
  EXPECT_EQ(page().execute("return !!document.querySelector('[data-player-bar] [data-playing-dot]')"), false);
}

TEST_F(UiPlayerStatusWindow, ARestoredTrackShowsItsSavedPositionAndDurationBeforePlay) {
  const std::string path = imported_tone();
  ASSERT_GT(library_, 0);
  // WebDriver passes its completion callback as the last argument. The script calls it only after
  // Q.written() resolves, so the restart below does not come before that. A rejection arrives as
  // its text and fails the comparison with "ok".
  const Json written = page().execute_async(
      "const done = arguments[arguments.length - 1];"
      "const Q = window.__kvAutomation.player.queueState;"
      "const entry = {queueId: crypto.randomUUID(), profilId: 1, position: 0, path: arguments[0],"
      "  title: 'Tone', artist: null, duration: 20, cover: null};"
      "Q.loadTracks([entry]).then(() => Q.written()).then(() => done('ok'), (e) => done(String(e)));",
      Json::array({path}));
  ASSERT_EQ(written, "ok");
  ASSERT_TRUE(page_invoke(*harness_, "insert_recent_file", {{"profilId", 1}, {"path", path}}).contains("ok"));
  ASSERT_TRUE(page_invoke(*harness_, "save_playback_position",
                          {{"profilId", 1}, {"path", path}, {"position", 12.4}, {"duration", 20}})
                  .contains("ok"));

  // The restart drops what the page held in memory, so the position and duration checked below
  // have to come from what was saved.
  harness_->restart();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  // Idle together with a position above 0 shows that the position is there without playback.
  EXPECT_TRUE(
      harness_->wait_for_script("const p = window.__kvAutomation.player.player.get(); return p.status === "
                                "'idle' && p.shownPosition > 0"))
      << player().dump();
  // The saved 12.4 seconds appear as 0:12, without the fraction, and the duration of 20 as 0:20.
  EXPECT_EQ(text("[data-player-bar] [data-position]"), "0:12");
  EXPECT_EQ(text("[data-player-bar] [data-duration]"), "0:20");
  // Confirms that the figures in the bar did not come from starting the file.
  EXPECT_EQ(page().execute("return window.__kvCallJournal.some((e) => e.name === 'play_file')"), false);
  screenshot("player-restored");
}

}  // namespace
}  // namespace kal::test
