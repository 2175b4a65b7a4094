// The media controls in the real program: the page switches them on, a
// desktop client (playerctl) on the session bus presses play-pause, and the
// page's listener receives "toggle".
#include <gtest/gtest.h>

#include "support/window_harness.hpp"

namespace kal::test {
namespace {

class MediaControlsWindow : public SharedWindowTest<MediaControlsWindow> {
 protected:
  Json invoke(const std::string& command, const std::string& args = "{}") {
    return harness_->session().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke('" + command + "', " + args + ").then(done, (e) => done('error: ' + e));");
  }
  ProcessResult playerctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/playerctl", "--player=kalvestra"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, harness_->environment().env());
  }
};

TEST_F(MediaControlsWindow, PlayPauseFromTheDesktopReachesThePageAsToggle) {
  ASSERT_TRUE(harness_->wait_for_script("return document.readyState === 'complete' && !!window.__KV_IPC__"));
  harness_->session().execute(
      "window.__kvSmtc = []; window.__KV_IPC__.listen('smtc-command', (e) => window.__kvSmtc.push(e.payload));");
  ASSERT_EQ(invoke("enable_media_controls"), nullptr);
  EXPECT_EQ(invoke("is_media_controls_active"), true);
  ASSERT_EQ(invoke("update_media_metadata", "{payload: {title: 'Fenêtre', duration_secs: 3}}"), nullptr);
  EXPECT_TRUE(wait_until([&] { return playerctl({"metadata", "--format", "{{xesam:title}}"}).out == "Fenêtre\n"; }));

  const auto pressed = playerctl({"play-pause"});
  EXPECT_EQ(pressed.status, 0) << pressed.err;
  EXPECT_TRUE(harness_->wait_for_script("return window.__kvSmtc.length > 0"));
  EXPECT_EQ(harness_->session().execute("return window.__kvSmtc"), Json::array({"toggle"}));

  ASSERT_EQ(invoke("disable_media_controls"), nullptr);
  EXPECT_EQ(invoke("is_media_controls_active"), false);
  EXPECT_EQ(run_process({"/usr/bin/playerctl", "--list-all"}, harness_->environment().env()).out, "");
}

}  // namespace
}  // namespace kal::test
