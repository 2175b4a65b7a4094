// The play queue and the player store in the real window against the real
// backend: four FLAC tones made by sox (the last at 48 kHz) loaded as the
// queue and played through. The first three hand over without a gap, the
// fourth needs a new start; the PulseAudio null sink's monitor gives the
// tones back in order, and the queue comes back after a restart.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <memory>

#include "support/process.hpp"
#include "support/sound_server.hpp"
#include "support/spectrum.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double sink_rate = 48000;
constexpr std::array<int, 4> tones = {440, 550, 660, 880};

class UiQueueWindow : public SoundWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_window(pulse_with_one_sink()));
  }

  fs::path tone(int hz, int rate, const std::string& name) {
    const fs::path file = harness_->environment().root() / (name + ".flac");
    const auto r = run_process({"/usr/bin/sox", "-n", "-r", std::to_string(rate), "-c", "2", "-b", "16", file.string(),
                                "synth", "4", "sine", std::to_string(hz), "vol", "0.5"},
                               {});
    EXPECT_EQ(r.status, 0) << r.err;
    return file;
  }

  // Calls of `name` in the page's journal from index `from` on.
  int calls(const std::string& name, std::size_t from = 0) {
    return page()
        .execute("return window.__kvCallJournal.slice(arguments[1]).filter((e) => e.name === arguments[0]).length",
                 Json::array({name, from}))
        .get<int>();
  }

  Json queue() {
    return page().execute(
        "const q = window.__kvAutomation.player.queueState.get();"
        "return {index: q.currentIndex, ids: q.tracks.map((t) => t.queueId), paths: q.tracks.map((t) => t.path)};");
  }

};

// The tone that clearly dominates each quarter second, repeats collapsed.
std::vector<int> heard_order(const std::vector<float>& left) {
  const std::size_t window = static_cast<std::size_t>(sink_rate / 4);
  std::vector<int> order;
  for (std::size_t at = 0; at + window <= left.size(); at += window) {
    const std::span<const float> part(left.data() + at, window);
    int best = 0;
    for (int hz : tones)
      if (measure_tone(part, sink_rate, hz).snr_db > 20) best = hz;
    if (best != 0 && (order.empty() || order.back() != best)) order.push_back(best);
  }
  return order;
}

TEST_F(UiQueueWindow, PlaysTheQueueThroughWithHandOversAndKeepsItAfterARestart) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < tones.size(); ++i)
    paths.push_back(tone(tones[i], i + 1 < tones.size() ? 44100 : 48000, "t" + std::to_string(i)).string());

  // The constrained profile a test machine resolves to decodes whole files and hands nothing over.
  const Json quality = page().execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__KV_IPC__.invoke('set_audio_quality_setting', {value: 'medium'}).then(() => done('ok'), (e) => done(String(e)));");
  ASSERT_EQ(quality, "ok");
  page().execute(
      "window.__kvEvents = [];"
      "for (const name of ['playback-ended', 'track-advanced'])"
      "  window.__KV_IPC__.listen(name, (e) => window.__kvEvents.push([name, e.payload]));");
  // The start-up's own calls are done once the player preloaded nothing.
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvCallJournal.some((e) => e.name === 'stop_play')"));
  const std::size_t mark = page().execute("return window.__kvCallJournal.length").get<std::size_t>();

  auto recording = server_->record("kal");
  const Json started = page().execute(
      "window.__kvStart = Date.now();"
      "const P = window.__kvAutomation.player;"
      "const entries = arguments[0].map((path, i) => ({queueId: crypto.randomUUID(), profilId: 1, position: i, path,"
      "  title: 'Tone ' + i, artist: null, duration: 4, cover: null}));"
      "P.playerService.expectExplicitAction();"
      "window.__kvPlayed = P.queueState.loadTracks(entries)"
      "  .then(() => P.playerService.playFile(P.queueState.get().tracks[0])).then(() => 'ok', (e) => String(e));"
      "return entries.map((e) => e.queueId);",
      Json::array({paths}));
  ASSERT_EQ(started.size(), 4u);

  ASSERT_TRUE(harness_->wait_for_script("return window.__kvAutomation.player.player.get().shownPosition > 1"))
      << page().execute("return window.__kvAutomation.player.player.get()").dump();

  // Two hand-overs by the backend: the index moves, no new play_file.
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvAutomation.player.queueState.get().currentIndex === 2 &&"
      " window.__kvEvents.filter((e) => e[0] === 'track-advanced').length === 2"))
      << page().execute("return window.__kvEvents").dump() << queue().dump();
  EXPECT_EQ(calls("play_file", mark), 1);
  EXPECT_EQ(page().execute("return window.__kvAutomation.player.player.get().trackId"), started[2]);

  // The 48 kHz file cannot follow without a gap: it starts after the end with one play_file.
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvAutomation.player.queueState.get().currentIndex === 3 &&"
      " window.__kvEvents.some((e) => e[0] === 'playback-ended') &&"
      " window.__kvAutomation.player.player.get().status === 'playing' &&"
      " window.__kvAutomation.player.player.get().trackId === '" + started[3].get<std::string>() + "'"))
      << page().execute("return window.__kvEvents").dump();
  EXPECT_EQ(calls("play_file", mark), 2);

  // The end of the queue: idle on the last entry.
  ASSERT_TRUE(harness_->wait_for_script(
      "const p = window.__kvAutomation.player.player.get();"
      "return p.status === 'idle' && p.trackId === '" + started[3].get<std::string>() + "' &&"
      " window.__kvEvents.filter((e) => e[0] === 'playback-ended').length === 2",
      60s))
      << page().execute("return [window.__kvEvents, window.__kvAutomation.player.player.get()]").dump();
  const Json q = queue();
  EXPECT_EQ(q["index"], 3);
  EXPECT_EQ(q["ids"], started);
  EXPECT_EQ(page().execute("return window.__kvPlayed"), "ok");

  // About one position poll a second over the ~16 s of playing.
  const double seconds = page().execute("return (Date.now() - window.__kvStart) / 1000").get<double>();
  const int polls = calls("get_progress", mark);
  EXPECT_GE(polls, static_cast<int>(seconds * 0.5)) << seconds;
  EXPECT_LE(polls, static_cast<int>(seconds * 1.5) + 3) << seconds;

  EXPECT_EQ(heard_order(channel_of(recording->stop(), 2, 0)), std::vector<int>(tones.begin(), tones.end()));

  // The backend kept the queue: after a restart it comes back, its current entry loaded, not playing.
  harness_->restart();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  ASSERT_TRUE(harness_->wait_for_script(
      "const p = window.__kvAutomation.player.player.get();"
      "return p.status === 'idle' && p.trackId === '" + started[3].get<std::string>() + "'"))
      << page().execute("return window.__kvAutomation.player.player.get()").dump();
  const Json again = queue();
  EXPECT_EQ(again["ids"], started);
  EXPECT_EQ(again["index"], 3);
  EXPECT_EQ(again["paths"], Json(paths));
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
