// Counted plays, saved positions, the resume after a restart and an output
// change in the real window against the real backend: a 20 s sox tone
// imported into a library and played through the player store, the play
// count and the saved position read back from the database, and the tone
// heard on the second of two PulseAudio null sinks after the change.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sink_tone.hpp"
#include "support/sound_server.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string beta = "Beta Sink (Kal)";
constexpr int tone_hz = 440;

class UiPlaysWindow : public SoundWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_window(two_sinks()));
  }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }

  std::string quoted(const std::string& path) { return "'" + path + "'"; }
  std::int64_t play_count(const std::string& path) {
    return database_number(database(), "SELECT t.play_count FROM library_tracks t JOIN library_files f ON f.id = t.file_id"
                                       " WHERE f.path = " + quoted(path));
  }
  // The recent row's saved position in whole seconds; -1 without a row.
  std::int64_t saved_position(const std::string& path) {
    return database_number(database(), "SELECT CAST(last_position AS INTEGER) FROM recent_files WHERE profil_id = 1 AND path = " +
                                           quoted(path));
  }
  bool saved_between(const std::string& path, std::int64_t low, std::int64_t high) {
    return wait_until([&] {
      const auto at = saved_position(path);
      return at >= low && at <= high;
    }, event_deadline, 100ms);
  }
  bool status(const std::string& wanted) {
    return harness_->wait_for_script("return window.__kvAutomation.player.player.get().status === '" + wanted + "'");
  }

};

TEST_F(UiPlaysWindow, CountsThePlaySavesAndResumesThePositionAndRestartsOnAnotherOutput) {
  const fs::path folder = harness_->environment().root() / "tones";
  fs::create_directories(folder);
  const std::string path = (folder / "tone.flac").string();
  const auto made = run_process({"/usr/bin/sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", "20", "sine",
                                 std::to_string(tone_hz), "vol", "0.5"},
                                {});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string error;
  ASSERT_GT(import_library(*harness_, "Tones", folder, &error), 0) << error;
  EXPECT_EQ(play_count(path), 0);

  // Played as a list plays it.
  run("P.playback().playFromList(" + Json(path).dump() + ", [{queueId: crypto.randomUUID(), profilId: 1,"
      " position: 0, path: " + Json(path).dump() + ", title: 'Tone', artist: null, duration: 20, cover: null}])");

  // A 20 s track counts at 10 s, once.
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvCallJournal.some((e) => e.name === 'mark_track_played' && e.outcome === 'ok')", 60s))
      << page().execute("return window.__kvAutomation.player.player.get()").dump();
  EXPECT_GE(page().execute("return window.__kvAutomation.player.player.get().backendPosition").get<double>(), 10);
  EXPECT_EQ(play_count(path), 1);

  // The saved position follows a seek forward and one back.
  run("P.playerService.seekTo(15)");
  EXPECT_TRUE(saved_between(path, 15, 17)) << saved_position(path);
  run("P.playerService.seekTo(6)");
  EXPECT_TRUE(saved_between(path, 6, 7)) << saved_position(path);
  run("P.playerService.pauseFile()");
  ASSERT_TRUE(status("paused"));
  EXPECT_EQ(ok_calls("mark_track_played"), 1);
  EXPECT_EQ(play_count(path), 1);
  const auto paused_at = saved_position(path);

  // After a restart the saved entry is loaded; the first play resumes it there.
  harness_->restart();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  ASSERT_TRUE(status("idle"));
  // The player's own seeks, with their positions.
  page().execute(
      "const S = window.__kvAutomation.player.playerService, seek = S.seekTo; window.__kvSeeks = [];"
      "S.seekTo = (p) => { window.__kvSeeks.push(p); return seek(p); };");
  run("P.playerService.handleTogglePlay()");
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvCallJournal.some((e) => e.name === 'seek_to' && e.outcome === 'ok')", 60s))
      << page().execute("return window.__kvAutomation.player.player.get()").dump();
  const double resumed = page().execute("return window.__kvSeeks[0]").get<double>();
  EXPECT_GE(resumed, 6);
  EXPECT_GE(resumed, static_cast<double>(paused_at));
  ASSERT_TRUE(wait_until([&] { return position() >= 6; }, event_deadline, 100ms));
  EXPECT_LT(position(), 14);

  // Another output while playing: the track starts again there, near where it was.
  const double before = position();
  run("P.playerService.applyOutputChange(() => window.__KV_IPC__.invoke('set_device', {deviceName: " + Json(beta).dump() +
      "}))");
  ASSERT_TRUE(wait_until([&] {
    const auto inputs = server_->sink_inputs();
    return inputs.size() == 1 && inputs[0].sink == "beta";
  }));
  ASSERT_TRUE(wait_until([&] { return page().execute("return window.__kvCallJournal.filter((e) => e.name === 'seek_to' &&"
                                                     " e.outcome === 'ok').length").get<int>() == 2; },
                         event_deadline, 100ms));
  const double replayed = page().execute("return window.__kvSeeks[1]").get<double>();
  // The shown position it restarts from may trail the backend's by up to 2 s.
  EXPECT_GE(replayed, before - 3) << before;
  EXPECT_LT(replayed, before + 3) << before;
  // The seek lands shortly after its answer.
  EXPECT_TRUE(wait_until([&] { return position() >= replayed - 1; }, event_deadline, 100ms)) << position();

  expect_tone_only_on(*server_, "beta", "alpha", tone_hz);
  // The resumed start counts once at 10 s; the restart on beta goes on with that listen.
  ASSERT_TRUE(wait_until([&] { return position() >= 12; }, event_deadline, 100ms));
  EXPECT_EQ(ok_calls("mark_track_played"), 1);
  EXPECT_EQ(play_count(path), 2);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
