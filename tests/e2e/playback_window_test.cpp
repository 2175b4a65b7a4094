// The local play path in the real program: the page's commands play files
// made by sox into a PulseAudio null sink, and the sink's monitor gives the
// sound back: the tone, silence while paused, a seek, a replacing file at
// 880 Hz, the stop, and the end of a short file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

#include "support/audio_fixtures.hpp"
#include "support/process.hpp"
#include "support/sound_server.hpp"
#include "support/spectrum.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
// One long test walks the player through its states in order, each step starting from the state
// the last one left. Commands go in through invoke, get_progress tells position and duration, and
// listen records what really reached the sink, so each claim of the program is checked against its
// sound. This rate matches the one the test files are made with and the one the recordings are
// measured at.
constexpr double rate = 48000;

class PlaybackWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is there before the program starts, and TearDown goes the other way round, so the
    // program does not lose its output while it runs.
    server_ = pulse_with_one_sink();
    harness_ = std::make_unique<WindowHarness>();
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    harness_.reset();
    server_.reset();
  }
  Json invoke(const std::string& command, const Json& args = Json::object()) {
    // The dumped JSON is itself a JavaScript expression, so quotes in a path arrive escaped. A
    // rejection becomes a string starting with "error: ".
    return harness_->session().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke('" + command + "', " + args.dump() + ").then(done, (e) => done('error: ' + e));");
  }
  Json progress() { return invoke("get_progress"); }
  // Hands position and duration in seconds to ok. An answer that is not an array, such as an error
  // text, counts as not yet.
  bool wait_progress(const std::function<bool(double, double)>& ok) {
    return wait_until([&] {
      const auto p = progress();
      return p.is_array() && ok(p[0].get<double>(), p[1].get<double>());
    }, event_deadline, std::chrono::milliseconds(100));
  }
  // About one second of the sink's monitor, left channel.
  std::vector<float> listen() {
    auto recording = server_->record("kal");
    // 2 * 48000 * 2 * 4 is 768,000 bytes: 96,000 stereo frames of 4-byte floats.
    EXPECT_TRUE(wait_until([&] { return recording->bytes() >= 2 * 48000 * 2 * sizeof(float); }));
    return channel_of(recording->stop(), 2, 0);
  }
  // skip leaves out the start of a recording, for instance 12000 samples or 0.25 s at 48 kHz. With
  // no samples after it the result is 0, the same as silence.
  static double peak(const std::vector<float>& samples, std::size_t skip) {
    double p = 0;
    for (std::size_t i = skip; i < samples.size(); ++i) p = std::max(p, std::abs(static_cast<double>(samples[i])));
    return p;
  }
  // The frequency is cut to whole hertz. The volume of 0.5 is what the level check of 0.2 in the
  // test leans on.
  fs::path tone(double hz, double seconds, const std::string& name) {
    const fs::path file = harness_->environment().root() / (name + ".flac");
    const auto r = run_process({"/usr/bin/sox", "-n", "-r", "48000", "-c", "2", file.string(), "synth",
                                std::to_string(seconds), "sine", std::to_string(static_cast<int>(hz)), "vol", "0.5"},
                               {});
    EXPECT_EQ(r.status, 0) << r.err;
    return file;
  }

  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<WindowHarness> harness_;
};

TEST_F(PlaybackWindow, PlaysPausesSeeksReplacesStopsAndEnds) {
  ASSERT_TRUE(harness_->wait_for_script(playback_settled));
  // The listeners are in place before the first command, so the list also catches events that no
  // step should cause.
  harness_->session().execute(
      "window.__kvEvents = [];"
      "for (const name of ['playback-ended', 'track-advanced', 'playback-preparing', 'podcast-error'])"
      "  window.__KV_IPC__.listen(name, (e) => window.__kvEvents.push([name, e.payload]));");
  // The three durations differ, so the duration in the progress tells which file is playing.
  const auto a = tone(440, 20, "a440"), b = tone(880, 15, "b880"), s = tone(440, 1, "short");

  ASSERT_EQ(invoke("stop_play"), nullptr);
  const auto record = invoke("open_file", {{"path", a.string()}});
  EXPECT_EQ(record["path"], a.string());
  EXPECT_EQ(record["audio_format"], "FLAC");
  ASSERT_EQ(invoke("play_file", {{"path", a.string()}}), nullptr);
  ASSERT_TRUE(wait_progress([](double p, double d) { return p > 0.5 && std::abs(d - 20) < 0.1; })) << progress();

  auto heard = listen();
  auto measure = measure_tone(heard, rate, 440, 4800);
  EXPECT_GT(measure.snr_db, 30) << measure.level_db;
  EXPECT_GT(peak(heard, 4800), 0.2);

  // Paused: silence after the output's latency, and the position stands.
  ASSERT_EQ(invoke("pause_play"), nullptr);
  // Each try is a fresh recording that ignores its first quarter second, so sound still queued in
  // the output only delays the match. The position is read after that.
  ASSERT_TRUE(wait_until([&] { return peak(listen(), 12000) < 1e-3; }));
  const double held = progress()[0].get<double>();
  // Recorded without a skip; the time it takes is also what shows that the position stands still.
  EXPECT_LT(peak(listen(), 0), 1e-3);
  EXPECT_NEAR(progress()[0].get<double>(), held, 0.05);

  // Resumed, then a seek: the progress jumps.
  ASSERT_EQ(invoke("pause_play"), nullptr);
  ASSERT_TRUE(wait_progress([&](double p, double) { return p > held + 0.2; }));
  ASSERT_EQ(invoke("seek_to", {{"position", 12}}), nullptr);
  // At or past 12, because playback goes on between the seek and the poll.
  ASSERT_TRUE(wait_progress([](double p, double) { return p >= 12; }));

  // Another file meanwhile replaces the playing one.
  ASSERT_EQ(invoke("play_file", {{"path", b.string()}}), nullptr);
  ASSERT_TRUE(wait_progress([](double p, double d) { return p > 0.5 && std::abs(d - 15) < 0.1; })) << progress();
  heard = listen();
  EXPECT_GT(measure_tone(heard, rate, 880, 4800).snr_db, 30);
  // The same recording must hold 880 Hz and lack 440 Hz: the first file was replaced, not mixed
  // with the second.
  EXPECT_LT(measure_tone(heard, rate, 440, 4800).snr_db, 0);

  ASSERT_EQ(invoke("stop_play"), nullptr);
  ASSERT_TRUE(wait_until([&] { return peak(listen(), 12000) < 1e-3; }));
  EXPECT_EQ(progress()[0], 0.0);

  // A short file ends with its path.
  ASSERT_EQ(invoke("play_file", {{"path", s.string()}}), nullptr);
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvEvents.some((e) => e[0] === 'playback-ended')"));
  const auto events = harness_->session().execute("return window.__kvEvents");
  Json ended = Json::array();
  for (const auto& e : events)
    if (e[0] == "playback-ended") ended.push_back(e[1]);
  // Exactly one end, that of the short file: neither the replaced file nor the stopped one may
  // report an end.
  EXPECT_EQ(ended, Json::array({s.string()})) << events;
  EXPECT_EQ(events.back()[0], "playback-ended") << events;
  for (const auto& e : events) EXPECT_NE(e[0], "track-advanced") << events;
}

}  // namespace
}  // namespace kal::test
