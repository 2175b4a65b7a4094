// The "Réseau & DLNA" page in the real window against the real backend, the
// program in a network namespace of the test's own with only loopback: the
// switch starts the DLNA server and curl reads its description; the address
// row shows it; a name typed on the page is the description's friendlyName
// after the restart; a new port answers and the old one no longer does; the
// switch off refuses connections; after a reload the switch shows the
// server's state. The page is shot with the server running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;

constexpr const char* suite = "ui_network";
constexpr const char* share_switch = "[data-dlna-share] [data-switch]";
constexpr const char* address_value = "[data-settings-row=\"En ligne\"] [data-row-value]";

// A fresh network namespace for the calling thread (and every thread and
// child it starts from then on) with only loopback, up; back to the former
// one on destruction. Needs CAP_SYS_ADMIN: error() says why not.
class LoopbackOnlyNetwork {
 public:
  LoopbackOnlyNetwork() {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
      error_ = "a network namespace of its own was refused";
      return;
    }
    const auto up = run_process({"/usr/sbin/ip", "link", "set", "lo", "up"}, {});
    if (up.status != 0) error_ = "loopback did not come up: " + up.err;
  }
  ~LoopbackOnlyNetwork() {
    if (original_ < 0) return;
    ::setns(original_, CLONE_NEWNET);
    ::close(original_);
  }
  LoopbackOnlyNetwork(const LoopbackOnlyNetwork&) = delete;
  LoopbackOnlyNetwork& operator=(const LoopbackOnlyNetwork&) = delete;

  const std::string& error() const { return error_; }

 private:
  int original_ = -1;
  std::string error_;
};

// curl's answer for the description on `port`: exit status 7 when refused.
ProcessResult description(int port) {
  return run_process({"/usr/bin/curl", "-sS", "--max-time", "10",
                      "http://127.0.0.1:" + std::to_string(port) + "/description.xml"},
                     {}, 30s);
}

bool answers_with(int port, const std::string& part) {
  return wait_until(
      [&] {
        const auto r = description(port);
        return r.status == 0 && r.out.find(part) != std::string::npos;
      },
      event_deadline, 200ms);
}

bool refuses(int port) {
  return wait_until([&] { return description(port).status == 7; }, event_deadline, 200ms);
}

class UiNetworkWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net_.error().empty()) GTEST_SKIP() << net_.error();
    try {
      harness_ = std::make_unique<WindowHarness>();
    } catch (const std::exception& e) {
      FAIL() << "the window did not start: " << e.what();
    }
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s)) << logs();
    const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
    ASSERT_TRUE(language.contains("ok")) << language.dump();
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << logs();
    harness_.reset();
  }

  WebDriverSession& page() { return harness_->session(); }
  std::string logs() { return harness_->environment().logs(); }
  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }

  // The page loaded afresh, then the network settings with their fields.
  void open_page() {
    page().refresh();
    ASSERT_TRUE(wait(frame_ready)) << logs();
    js("window.__kvAutomation.navigate('/settings/network')");
    ASSERT_TRUE(wait(
        "return location.pathname === '/settings/network' && !!document.querySelector('[data-dlna-port]')"))
        << js("return location.pathname").dump();
  }
  bool switch_is(bool on) {
    return wait(std::string("return document.querySelector('") + share_switch +
                "')?.getAttribute('aria-checked') === '" + (on ? "true" : "false") + "'");
  }
  void click_switch() { js(std::string("document.querySelector('") + share_switch + "').click()"); }
  std::string address() {
    return js(std::string("return document.querySelector('") + address_value + "')?.textContent.trim() ?? ''")
        .get<std::string>();
  }
  // Keys typed into a field by the driver, then Enter, which leaves it.
  void type_and_enter(const std::string& selector, const std::string& text) {
    js("const f = document.querySelector(arguments[0]); f.focus(); f.value = '';"
       "f.dispatchEvent(new Event('input', {bubbles: true}));",
       Json::array({selector}));
    const std::string field = page().find_css(selector);
    const Json body = {{"text", text + "\uE007"}};
    page().command("POST", "element/" + field + "/value", &body);
  }

  LoopbackOnlyNetwork net_;  // before the harness: the program and its services live in it
  std::unique_ptr<WindowHarness> harness_;
};

TEST_F(UiNetworkWindow, ThePageStartsRenamesRePortsAndStopsTheServer) {
  ASSERT_EQ(description(8200).status, 7) << "something already answers on 8200";
  ASSERT_NO_FATAL_FAILURE(open_page());
  ASSERT_TRUE(switch_is(false));
  EXPECT_TRUE(js(std::string("return !document.querySelector('") + address_value + "')").get<bool>());

  click_switch();
  ASSERT_TRUE(switch_is(true));
  ASSERT_TRUE(answers_with(8200, "<friendlyName>Kalvestra Media Server</friendlyName>"))
      << description(8200).err;
  ASSERT_TRUE(wait(std::string("return !!document.querySelector('") + address_value + "')"));
  EXPECT_EQ(address(), "http://127.0.0.1:8200");
  const auto shot = window_screenshot(harness_->environment(), page(), suite, "dlna-running");
  const ElementShot row = check_element(page(), shot, "[data-settings-row=\"En ligne\"]");
  EXPECT_TRUE(row.found && row.on_screen && !row.covered && row.spread > 2.0) << row.describe();

  type_and_enter("[data-dlna-name]", "Salon Kalvestra");
  EXPECT_TRUE(answers_with(8200, "<friendlyName>Salon Kalvestra</friendlyName>")) << description(8200).out;
  EXPECT_TRUE(wait("return document.querySelector('[data-dlna-name]').value === 'Salon Kalvestra'"));

  type_and_enter("[data-dlna-port]", "8301");
  EXPECT_TRUE(answers_with(8301, "<friendlyName>Salon Kalvestra</friendlyName>")) << description(8301).err;
  EXPECT_TRUE(refuses(8200));
  EXPECT_TRUE(wait(std::string("return document.querySelector('") + address_value +
                   "')?.textContent.trim() === 'http://127.0.0.1:8301'"))
      << address();
  EXPECT_TRUE(switch_is(true));

  // A reload reads the running server's state, name and port.
  ASSERT_NO_FATAL_FAILURE(open_page());
  EXPECT_TRUE(switch_is(true));
  EXPECT_TRUE(
      wait("return document.querySelector('[data-dlna-name]').value === 'Salon Kalvestra' &&"
           " document.querySelector('[data-dlna-port]').value === '8301'"));

  click_switch();
  ASSERT_TRUE(switch_is(false));
  EXPECT_TRUE(refuses(8301));
  EXPECT_TRUE(wait(std::string("return !document.querySelector('") + address_value + "')"));

  ASSERT_NO_FATAL_FAILURE(open_page());
  EXPECT_TRUE(switch_is(false));
  EXPECT_EQ(description(8301).status, 7);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
