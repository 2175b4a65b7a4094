// The desktop around the real window: playerctl on the private session bus
// reads what the page publishes and drives the player, a second start of the
// program hands its launch word over, a start with "--play" plays the saved
// queue at once, a reorder dragged in the queue panel is kept by the
// backend, and a double click or Enter on a row of the panel plays that
// entry. Sound goes to a PulseAudio null sink whose monitor gives the tone of
// the playing entry back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sound_server.hpp"
#include "support/sound_window.hpp"
#include "support/spectrum.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double sink_rate = 48000;
constexpr std::array<int, 4> tones = {440, 550, 660, 880};

class UiDesktopControlsWindow : public SoundWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_window(pulse_with_one_sink()));
  }

  // Tones of the album "Sines", long enough that none ends while a test
  // looks at it, unless `seconds` gives their lengths.
  std::vector<std::string> make_tones(std::size_t count, std::vector<int> seconds = {}) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
      const fs::path file = harness_->environment().root() / ("tone" + std::to_string(i) + ".flac");
      const auto r =
          run_process({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "--comment", "ALBUM=Sines",
                       file.string(), "synth", std::to_string(i < seconds.size() ? seconds[i] : 40), "sine",
                       std::to_string(tones[i]), "vol", "0.5"},
                      {});
      EXPECT_EQ(r.status, 0) << r.err;
      paths.push_back(file.string());
    }
    return paths;
  }

  // The paths as the queue ("Tone 0", ...), the first current, loaded but not
  // playing; once the backend has the queue. Their queue ids.
  Json load_queue(const std::vector<std::string>& paths) {
    const Json ids = page().execute_async(
        "const done = arguments[arguments.length - 1];"
        "const P = window.__kvAutomation.player;"
        "const entries = arguments[0].map((path, i) => ({queueId: crypto.randomUUID(), profilId: 1, position: i, path,"
        "  title: 'Tone ' + i, artist: 'Sine', duration: 40, cover: null}));"
        "P.queueState.loadTracks(entries).then(() => P.queueState.written())"
        "  .then(() => done(entries.map((e) => e.queueId)), (e) => done(String(e)));",
        Json::array({paths}));
    EXPECT_TRUE(ids.is_array()) << ids.dump();
    EXPECT_TRUE(harness_->wait_for_script(
        "const p = window.__kvAutomation.player.player.get();"
        "return p.status === 'idle' && p.trackId === '" + ids[0].get<std::string>() + "'"))
        << player().dump();
    return ids;
  }

  Json player() { return page().execute("return window.__kvAutomation.player.player.get()"); }

  // True once the player plays the entry `id`.
  bool plays(const Json& id) {
    return harness_->wait_for_script(
        "const p = window.__kvAutomation.player.player.get();"
        "return p.status === 'playing' && !p.isPreparing && p.trackId === '" + id.get<std::string>() + "'");
  }

  ProcessResult playerctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/playerctl", "--player=kalvestra"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, harness_->environment().env());
  }
  bool playerctl_says(const std::vector<std::string>& args, const std::string& want) {
    return wait_until([&] { return playerctl(args).out == want; });
  }

  // Half a second of the sink holds `hz` clearly above everything else.
  bool hears(int hz) {
    auto recording = server_->record("kal");
    const std::uintmax_t half_second = static_cast<std::uintmax_t>(sink_rate) * 2 * sizeof(float) / 2;
    if (!wait_until([&] { return recording->bytes() >= 2 * half_second; })) return false;
    const std::vector<float> left = channel_of(recording->stop(), 2, 0);
    if (left.size() < static_cast<std::size_t>(sink_rate / 2)) return false;
    const std::span<const float> tail(left.data() + left.size() - static_cast<std::size_t>(sink_rate / 2),
                                      static_cast<std::size_t>(sink_rate / 2));
    return measure_tone(tail, sink_rate, hz).snr_db > 20;
  }

  // Opens the queue panel and waits until it has slid in and its rows faded in.
  void open_queue_panel(std::size_t rows) {
    page().click(page().find_css("[data-queue-toggle]"));
    ASSERT_TRUE(harness_->wait_for_script(
        "return document.querySelector('[data-queue-panel]')?.dataset.queuePanel === 'open' &&"
        " document.querySelectorAll('[data-queue-row]').length === " +
        std::to_string(rows)));
    ASSERT_TRUE(harness_->wait_for_script(
        "return document.querySelector('[data-queue-panel]').getAnimations({subtree: true})"
        ".every((a) => a.playState === 'finished')"));
  }

  // The centre of the first element matching `selector`, in viewport pixels.
  std::pair<int, int> centre_of(const std::string& selector) {
    const Json at = page().execute(
        "const b = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];",
        Json::array({selector}));
    return {at[0].get<int>(), at[1].get<int>()};
  }

  void double_click(std::pair<int, int> at) {
    Json steps = Json::array({{{"type", "pointerMove"}, {"x", at.first}, {"y", at.second}, {"duration", 0}}});
    for (int i = 0; i < 2; ++i) {
      steps.push_back({{"type", "pointerDown"}, {"button", 0}});
      steps.push_back({{"type", "pointerUp"}, {"button", 0}});
    }
    Json actions = {{"actions", Json::array({{{"type", "pointer"},
                                              {"id", "mouse"},
                                              {"parameters", {{"pointerType", "mouse"}}},
                                              {"actions", std::move(steps)}}})}};
    page().command("POST", "actions", &actions);
  }

  void press_enter() {
    Json actions = {
        {"actions", Json::array({{{"type", "key"},
                                  {"id", "keyboard"},
                                  {"actions", Json::array({{{"type", "keyDown"}, {"value", "\uE007"}},
                                                           {{"type", "keyUp"}, {"value", "\uE007"}}})}}})}};
    page().command("POST", "actions", &actions);
  }

  // The screen of the window's display (ImageMagick's import), as a PNG under
  // the temporary folder's "kal-screenshots", kept to be looked at.
  void screenshot(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / "kal-screenshots";
    fs::create_directories(dir);
    const fs::path file = dir / (name + ".png");
    auto& env = harness_->environment();
    const auto r = run_process(
        {"/usr/bin/import", "-display", env.display(), "-window", "root", file.string()}, env.env());
    EXPECT_EQ(r.status, 0) << r.err;
    std::cerr << "screenshot: " << file.string() << "\n";
  }

  Json saved_queue_ids() {
    return page().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke('get_queue', {profilId: 1})"
        "  .then((q) => done(q.tracks.map((t) => t.queueId)), (e) => done(String(e)));");
  }

};

TEST_F(UiDesktopControlsWindow, TheDesktopsMediaControlsAndASecondStartDriveThePlayer) {
  const Json ids = load_queue(make_tones(3));
  // The loaded entry is published at once, before anything plays.
  EXPECT_TRUE(playerctl_says({"metadata", "title"}, "Tone 0\n")) << playerctl({"metadata"}).out;
  EXPECT_TRUE(playerctl_says({"status"}, "Stopped\n")) << playerctl({"status"}).out;

  ASSERT_EQ(playerctl({"play"}).status, 0);
  ASSERT_TRUE(plays(ids[0])) << player().dump();
  EXPECT_TRUE(playerctl_says({"status"}, "Playing\n"));
  EXPECT_TRUE(hears(tones[0]));

  ASSERT_EQ(playerctl({"pause"}).status, 0);
  EXPECT_TRUE(harness_->wait_for_script("return window.__kvAutomation.player.player.get().status === 'paused'"))
      << player().dump();
  EXPECT_TRUE(playerctl_says({"status"}, "Paused\n")) << playerctl({"status"}).out;

  ASSERT_EQ(playerctl({"next"}).status, 0);
  ASSERT_TRUE(plays(ids[1])) << player().dump();
  EXPECT_TRUE(playerctl_says({"metadata", "title"}, "Tone 1\n")) << playerctl({"metadata"}).out;
  EXPECT_TRUE(playerctl_says({"status"}, "Playing\n"));
  EXPECT_TRUE(hears(tones[1]));

  // A second start with a launch word hands it over and ends.
  const ProcessResult second = run_process({app_binary(), "--next"}, harness_->environment().env());
  EXPECT_EQ(second.status, 0) << second.err;
  ASSERT_TRUE(plays(ids[2])) << player().dump();
  EXPECT_TRUE(playerctl_says({"metadata", "title"}, "Tone 2\n"));
  EXPECT_TRUE(hears(tones[2]));
}

// playerctl's position follows what plays: from the track's start, on while
// it plays, where the player stands at a pause, from 0 again at the next
// track, also when the player goes on into it by itself.
TEST_F(UiDesktopControlsWindow, ThePositionTheDesktopReadsFollowsThePlayingTrack) {
  // The profile a test machine resolves to hands nothing over: the last start is then a stop and a play.
  const Json quality = page().execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__KV_IPC__.invoke('set_audio_quality_setting', {value: 'medium'})"
      "  .then(() => done('ok'), (e) => done(String(e)));");
  ASSERT_EQ(quality, "ok");
  const Json ids = load_queue(make_tones(3, {40, 12}));
  auto position = [&]() -> double {
    const Json p = page().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke('get_progress', {}).then((r) => done(r[0]), () => done(-1));");
    return p.is_number() ? p.get<double>() : -1;
  };
  auto desktop_position = [&]() -> double {
    const ProcessResult r = playerctl({"position"});
    return r.status == 0 && !r.out.empty() ? std::stod(r.out) : -1;
  };
  ASSERT_EQ(playerctl({"play"}).status, 0);
  ASSERT_TRUE(plays(ids[0])) << player().dump();
  EXPECT_TRUE(hears(tones[0]));
  EXPECT_TRUE(wait_until([&] { return position() >= 2 && desktop_position() >= 2; }))
      << "desktop " << desktop_position() << ", backend " << position() << ", "
      << playerctl({"position"}).err;

  ASSERT_EQ(playerctl({"pause"}).status, 0);
  ASSERT_TRUE(
      harness_->wait_for_script("return window.__kvAutomation.player.player.get().status === 'paused'"));
  EXPECT_TRUE(wait_until([&] { return std::abs(desktop_position() - position()) < 2; }))
      << "desktop " << desktop_position() << ", backend " << position();

  ASSERT_EQ(playerctl({"play"}).status, 0);
  ASSERT_TRUE(plays(ids[0])) << player().dump();
  EXPECT_TRUE(wait_until([&] { return desktop_position() >= 8; })) << desktop_position();
  ASSERT_EQ(playerctl({"next"}).status, 0);
  ASSERT_TRUE(plays(ids[1])) << player().dump();
  EXPECT_TRUE(wait_until([&] {
    const double desktop = desktop_position();
    return desktop >= 0 && desktop < 8;
  })) << "desktop " << desktop_position() << ", backend " << position();
  EXPECT_TRUE(playerctl_says({"metadata", "title"}, "Tone 1\n"));
  EXPECT_EQ(playerctl({"metadata", "xesam:album"}).out, "Sines\n");
  EXPECT_TRUE(hears(tones[1]));

  // The backend goes on into the next file by itself: the page's status stays "playing".
  ASSERT_TRUE(plays(ids[2])) << player().dump();
  EXPECT_TRUE(wait_until([&] {
    const double desktop = desktop_position();
    return desktop >= 0 && desktop < 10;
  })) << "desktop " << desktop_position() << ", backend " << position();
  EXPECT_TRUE(playerctl_says({"metadata", "title"}, "Tone 2\n"));
}

TEST_F(UiDesktopControlsWindow, AStartWithPlayPlaysTheSavedQueueAtOnce) {
  const Json ids = load_queue(make_tones(2));
  EXPECT_EQ(page().execute("return window.__kvAutomation.player.player.get().status"), "idle");

  harness_->restart({"--play"});
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  ASSERT_TRUE(plays(ids[0])) << player().dump();
  EXPECT_TRUE(hears(tones[0]));
  const std::string log = read_file(harness_->environment().app_data_dir() / "logs/kalvestra.log");
  EXPECT_NE(log.find("Commandes de lancement : [\"play\"]"), std::string::npos) << log;
  EXPECT_TRUE(playerctl_says({"status"}, "Playing\n"));
}

TEST_F(UiDesktopControlsWindow, AReorderDraggedInTheQueuePanelComesBackAfterARestart) {
  const Json ids = load_queue(make_tones(4));
  page().click(page().find_css("[data-queue-toggle]"));
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelector('[data-queue-panel]')?.dataset.queuePanel === 'open' &&"
      " document.querySelectorAll('[data-queue-row]').length === 3"));
  // The panel has slid in and its rows have faded in: their places are read after that.
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelector('[data-queue-panel]').getAnimations({subtree: true})"
      ".every((a) => a.playState === 'finished')"));
  const Json box = page().execute(
      "const at = (s) => { const b = document.querySelector(s).getBoundingClientRect();"
      "  return {x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2)}; };"
      "return {grip: at('[data-queue-row][data-row=\"2\"] [data-queue-grip]'), row: at('[data-queue-row][data-row=\"0\"]')};");
  const int x = box["grip"]["x"].get<int>();
  const int y = box["grip"]["y"].get<int>();
  const int ty = box["row"]["y"].get<int>();
  page().drag({x, y}, {{x + 40, (y + ty) / 2}, {x + 40, ty}});

  // Upcoming row 2 (the fourth entry) dropped on row 0 (the second): absolute indexes 3 → 1.
  const Json want = Json::array({ids[0], ids[3], ids[1], ids[2]});
  ASSERT_TRUE(harness_->wait_for_script(
      "return JSON.stringify(window.__kvAutomation.player.queueState.get().tracks.map((t) => t.queueId)) === '" +
      want.dump() + "'"))
      << page().execute("return window.__kvAutomation.player.queueState.get().tracks.map((t) => t.queueId)").dump();
  EXPECT_EQ(page().execute_async("const done = arguments[arguments.length - 1];"
                                 "window.__kvAutomation.player.queueState.written().then(() => done('ok'));"),
            "ok");
  EXPECT_EQ(saved_queue_ids(), want);

  harness_->restart();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  EXPECT_EQ(saved_queue_ids(), want);
  EXPECT_TRUE(harness_->wait_for_script(
      "return JSON.stringify(window.__kvAutomation.player.queueState.get().tracks.map((t) => t.queueId)) === '" +
      want.dump() + "'"));
  // A start without words loads the current entry and plays nothing.
  EXPECT_TRUE(harness_->wait_for_script(
      "const p = window.__kvAutomation.player.player.get();"
      "return p.status === 'idle' && p.trackId === '" + ids[0].get<std::string>() + "'"))
      << player().dump();
}

TEST_F(UiDesktopControlsWindow, ADoubleClickOrEnterOnARowOfTheQueuePanelPlaysThatEntry) {
  const Json ids = load_queue(make_tones(4));
  ASSERT_NO_FATAL_FAILURE(open_queue_panel(3));
  screenshot("queue-panel-loaded");

  // Upcoming row 1 is the third entry: a double click plays it.
  double_click(centre_of("[data-queue-row][data-row=\"1\"] [data-queue-title]"));
  ASSERT_TRUE(plays(ids[2])) << player().dump();
  EXPECT_EQ(page().execute("return window.__kvAutomation.player.queueState.get().currentIndex"), 2);
  EXPECT_TRUE(hears(tones[2]));
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelector('[data-queue-current-title]')?.textContent === 'Tone 2' &&"
      " document.querySelectorAll('[data-queue-row]').length === 1"));

  // Enter on the one row left (the fourth entry), focused, plays it.
  page().execute("document.querySelector('[data-queue-row][data-row=\"0\"]').focus()");
  screenshot("queue-panel-double-clicked-row-focused");
  press_enter();
  ASSERT_TRUE(plays(ids[3])) << player().dump();
  EXPECT_EQ(page().execute("return window.__kvAutomation.player.queueState.get().currentIndex"), 3);
  EXPECT_TRUE(hears(tones[3]));
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-queue-empty=\"next\"]')"));
  screenshot("queue-panel-enter");
  EXPECT_EQ(saved_queue_ids(), ids) << "the order stays";
}

}  // namespace
}  // namespace kal::test
