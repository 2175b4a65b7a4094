// A play asked for while the page starts, in the real window: the program
// starts again with a saved queue whose current entry is another file, a
// play_file is sent through the bridge as soon as it answers, and once the
// page's start-up has run that tone is still what the default null sink
// plays, five seconds into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sink_tone.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UiStartupPlayWindow : public SoundWindowTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_window(two_sinks())); }

  // 40 s of `hz`: none ends while the test listens.
  fs::path tone(int hz, const std::string& name) {
    const fs::path file = harness_->environment().root() / (name + ".flac");
    const auto r = run_process({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file.string(),
                                "synth", "40", "sine", std::to_string(hz), "vol", "0.5"},
                               {});
    EXPECT_EQ(r.status, 0) << r.err;
    return file;
  }
};

TEST_F(UiStartupPlayWindow, APlayAskedForWhileThePageStartsGoesOn) {
  const fs::path saved = tone(440, "saved");
  const fs::path asked = tone(880, "asked");
  ASSERT_TRUE(harness_->wait_for_script(playback_settled, 60s));
  const Json written = page().execute_async(
      "const done = arguments[arguments.length - 1];"
      "const Q = window.__kvAutomation.player.queueState;"
      "const entry = {queueId: crypto.randomUUID(), profilId: 1, position: 0, path: arguments[0],"
      "  title: 'Saved', artist: null, duration: 40, cover: null};"
      "Q.loadTracks([entry]).then(() => Q.written()).then(() => done('ok'), (e) => done(String(e)));",
      Json::array({saved.string()}));
  ASSERT_EQ(written, "ok");

  // The next start restores that queue and would load its current entry.
  harness_->restart();
  ASSERT_TRUE(harness_->wait_for_script("return !!window.__KV_IPC__", 60s));
  const Json played = page_invoke(*harness_, "play_file", {{"path", asked.string()}});
  ASSERT_TRUE(played.contains("ok")) << played.dump();

  // The start-up has run its player step and the launch words after it.
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  ASSERT_TRUE(
      harness_->wait_for_script("return window.__kvCallJournal.some((e) => e.name === 'take_launch_commands' "
                                "&& e.outcome !== 'pending')"));
  ASSERT_TRUE(wait_until([&] { return position() >= 5; }))
      << position() << " " << page().execute("return window.__kvCallJournal.map((e) => e.name).join(' ')");
  expect_tone_only_on(*server_, "alpha", "beta", 880);
  EXPECT_NE(page().execute("return window.__kvAutomation.player.player.get().pathFile"), saved.string());
}

}  // namespace
}  // namespace kal::test
