// The media controls in the real program: the page switches them on, a
// desktop client (playerctl) on the session bus presses play-pause, and the
// page's listener receives "toggle"; hostile requests and hundreds of idle
// connections to the cover server neither stop it nor freeze the window.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/raw_http.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {

// The tests drive the page's media commands through WebDriver and check the effect from outside
// the program, on the session bus with playerctl or over TCP on the cover server's port. The
// window and its logs are shared between them, so each test first waits for the page's own
// start-up call, then enables the controls itself and disables them as its last step.
class MediaControlsWindow : public SharedWindowTest<MediaControlsWindow> {
 protected:
  // The arguments are spliced in as JavaScript source, so an object literal with bare keys works.
  // A rejected call comes back as a string starting with "error: ", which fails a comparison with
  // null or true and shows its reason.
  Json invoke(const std::string& command, const std::string& args = "{}") {
    return harness_->session().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke('" + command + "', " + args + ").then(done, (e) => done('error: ' + e));");
  }
  // The page switches the controls on at start-up: a test begins once that call has answered.
  bool page_settled() {
    // Any outcome but 'pending' will do, a failed one too, since the tests enable the controls
    // again. Without the wait the page's own call could land after a test's disable.
    return harness_->wait_for_script(
        "return document.readyState === 'complete' && !!window.__KV_IPC__ && !!window.__kvCallJournal &&"
        " window.__kvCallJournal.some((e) => e.name === 'enable_media_controls' && e.outcome !== 'pending')");
  }
  ProcessResult playerctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/playerctl", "--player=kalvestra"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, harness_->environment().env());
  }
};

TEST_F(MediaControlsWindow, PlayPauseFromTheDesktopReachesThePageAsToggle) {
  ASSERT_TRUE(page_settled());
  harness_->session().execute(
      "window.__kvSmtc = []; window.__KV_IPC__.listen('smtc-command', (e) => window.__kvSmtc.push(e.payload));");
  ASSERT_EQ(invoke("enable_media_controls"), nullptr);
  EXPECT_EQ(invoke("is_media_controls_active"), true);
  ASSERT_EQ(invoke("update_media_metadata", "{payload: {title: 'Fenêtre', duration_secs: 3}}"), nullptr);
  // Polled, because the metadata can reach the bus after the command has answered; the newline is
  // playerctl's own.
  EXPECT_TRUE(wait_until([&] { return playerctl({"metadata", "--format", "{{xesam:title}}"}).out == "Fenêtre\n"; }));

  const auto pressed = playerctl({"play-pause"});
  EXPECT_EQ(pressed.status, 0) << pressed.err;
  EXPECT_TRUE(harness_->wait_for_script("return window.__kvSmtc.length > 0"));
  // The whole list is compared, so a press delivered twice fails here.
  EXPECT_EQ(harness_->session().execute("return window.__kvSmtc"), Json::array({"toggle"}));

  ASSERT_EQ(invoke("disable_media_controls"), nullptr);
  EXPECT_EQ(invoke("is_media_controls_active"), false);
  EXPECT_EQ(run_process({"/usr/bin/playerctl", "--list-all"}, harness_->environment().env()).out, "");
}

TEST_F(MediaControlsWindow, HostileRequestsNeitherStopTheCoverServerNorFreezeTheWindow) {
  ASSERT_TRUE(page_settled());
  ASSERT_EQ(invoke("enable_media_controls"), nullptr);
  std::uint16_t port = 0;
  // A port read from the log counts only once it accepts a connection, otherwise the next poll
  // reads the log again.
  ASSERT_TRUE(wait_until([&] {
    static const std::regex line(R"(SMTC cover server : http://127\.0\.0\.1:(\d+)/cover)");
    const std::string logs = harness_->environment().logs();
    port = 0;  // the last server started: earlier tests had theirs
    for (auto it = std::sregex_iterator(logs.begin(), logs.end(), line); it != std::sregex_iterator(); ++it)
      port = static_cast<std::uint16_t>(std::stoi((*it)[1]));
    return port != 0 && RawConnection(port).connected();
  }));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string honest = "GET /cover/none.jpg HTTP/1.1\r\n" + host + "\r\n";
  for (const std::string& hostile :
       {"GET /cover/../../../../etc/passwd HTTP/1.1\r\n" + host + "\r\n", "GET //etc/passwd HTTP/1.1\r\n" + host + "\r\n",
        "GET /cover/" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
        "GET / HTTP/1.1\r\n" + host + "X: " + std::string(1 << 20, 'x') + "\r\n\r\n"}) {
    SCOPED_TRACE(hostile.substr(0, 40));
    EXPECT_NE(status_of(round_trip(port, hostile)), 0);
    // After each hostile request an ordinary one must still get its 404.
    EXPECT_EQ(status_of(round_trip(port, honest)), 404);
  }
  // The vector holds all 300 connections open to the end of the test, so the request and the
  // disable below both run against a server still burdened with them.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawConnection>(port));
  EXPECT_EQ(status_of(round_trip(port, honest, std::chrono::seconds(10))), 404);

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(invoke("disable_media_controls"), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_TRUE(invoke("get_volume").is_number());
  EXPECT_EQ(invoke("is_media_controls_active"), false);
}

}  // namespace
}  // namespace kal::test
