// The amplifier remote in the real window against stand-in receivers: the
// program in the first namespace of a pair, in the second the Denon (as a
// Marantz found over SSDP), Onkyo (found over eISCP) and Yamaha simulators.
// The page lists what the search finds; "Piloter" on the Denon one; the
// standby screen powers it on (ZMON, its main zone); + held sends repeated steps; a slider release
// sends the value; the NET tile switches input and shows the simulator's
// menu; the digits follow the simulator's volume; a lost connection shows
// "Reconnexion…" and comes back by itself; a Yamaha with half steps shows
// one decimal. Screens of the page, the full and mini forms and the
// navigation tab.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "support/amp_simulator.hpp"
#include "support/music_library.hpp"
#include "support/netns.hpp"
#include "support/renderer_description.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* suite = "ui_amp";

// Counts whole messages only: "MV345" is not a "MVUP".
std::size_t count_of(const std::vector<std::string>& messages, const std::string& msg) {
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), msg));
}

// The network pair, the simulators and the window are shared by the suite. Setup ends in one of
// three ways, which SetUp tells apart: no usable network (skip), a part that did not start
// (failure), or ready.
class UiAmpWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    // The early returns leave the later pointers null. SetUp skips or fails before it uses them,
    // and the teardown accepts null.
    if (!net_->ready()) return;
    // An empty text means the test process is now in the first namespace; anything else is the
    // reason to skip. It has to come before the window starts, because a child process inherits
    // the namespace of its parent.
    skip_ = net_->enter_for_program();
    if (!skip_.empty()) return;
    dir_ = new TempDir;
    try {
      // With an empty command this yields just what is needed to run something in the second
      // namespace; the simulators receive it for their own start.
      const auto second = net_->in_second({});
      denon_ = new AmpSimulator(dir_->path(), "denon", 23, NetnsPair::second_ip, second);
      onkyo_ = new AmpSimulator(dir_->path(), "onkyo", 60200, NetnsPair::second_ip, second);
      yamaha_ = new AmpSimulator(dir_->path(), "yamaha", 80, NetnsPair::second_ip, second);
    } catch (const std::exception& e) {
      failure_ = std::string("a simulator did not start: ") + e.what();
      return;
    }
    const std::string env = "PATH=/usr/bin:/bin";
    const fs::path responder_log = dir_->path() / "eiscp.log";
    // The port announced here, 60200, must be the one the Onkyo simulator listens on, and "TX-SIM"
    // is the name the page is expected to list. The -u keeps Python from holding back the line
    // that the readiness check waits for.
    responder_ = new Service(
        net_->in_second({"/usr/bin/python3", "-u", KAL_SOURCE_DIR "/tests/support/eiscp_responder.py",
                         "TX-SIM", "60200", "0009B0AABBCC"}),
        {env}, responder_log);
    const fs::path config = dir_->path() / "ssdp.json";
    const char* st = "urn:schemas-upnp-org:device:MediaRenderer:1";
    Json documents = Json::object();
    // The uuid comes back in the page's identifiers: "uuid:m-1" is listed as "denon:m-1", a
    // Marantz being handled as a Denon, and "uuid:y-1" as "yamaha:y-1".
    documents["/marantz.xml"] = {{"type", "text/xml"},
                                 {"body", renderer_description("uuid:m-1", "Salon", "Marantz", "SR6015")}};
    documents["/yamaha.xml"] = {
        {"type", "text/xml"},
        {"body", renderer_description("uuid:y-1", "Bureau", "Yamaha Corporation", "RX-V6A")}};
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // completely on disk before the process that reads it is started.
    std::ofstream(config) << Json{
        {"answers",
         {{{"st", st}, {"location", "{http}/marantz.xml"}, {"usn", "uuid:m-1"}},
          {{"st", st}, {"location", "{http}/yamaha.xml"}, {"usn", "uuid:y-1"}}}},
        {"documents", documents}}.dump();
    const fs::path ssdp_log = dir_->path() / "ssdp.log";
    ssdp_ =
        new Service(net_->in_second({"/usr/bin/python3", "-u", KAL_SOURCE_DIR "/tests/support/ssdp_fake.py",
                                     "--address", NetnsPair::second_ip, "--config", config.string()}),
                    {env}, ssdp_log);
    // The first line in a log is taken as the sign that its process is up. A failure is only noted
    // here, and SetUp reports it for every test.
    for (const auto& log : {responder_log, ssdp_log})
      if (!wait_until([&] { return read_file(log).find('\n') != std::string::npos; }))
        failure_ = "a discovery peer did not start: " + read_file(log);
    try {
      // The window comes last, so that the receivers and both discovery peers exist before the
      // program can search for them.
      harness_ = new WindowHarness();
    } catch (const std::exception& e) {
      failure_ = std::string("the window did not start: ") + e.what();
    }
  }
  static void TearDownTestSuite() {
    // The program goes first, so it is never left running against receivers that have gone; the
    // namespaces go last, after everything that runs in them. Deleting null does nothing, so this
    // also works after a setup that stopped halfway.
    delete harness_;
    for (Service* s : {ssdp_, responder_})
      if (s) s->stop();
    delete ssdp_;
    delete responder_;
    delete yamaha_;
    delete onkyo_;
    delete denon_;
    delete dir_;
    delete net_;
    harness_ = nullptr;
  }
  void SetUp() override {
    // The order matters: with no usable network harness_ was never created, and both skips leave
    // the function before the lines that use it.
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s)) << logs();
    // Settings outlive a test in the shared window, so each one starts again in French with the
    // panel closed and in its full form. The reload afterwards makes the page start from the
    // stored values.
    for (const auto& [key, value] :
         {std::pair{"language", "fr"}, {"amp_remote_open", "false"}, {"amp_remote_mini", "false"}}) {
      const Json set = page_invoke(*harness_, "set_setting", {{"key", key}, {"value", value}});
      ASSERT_TRUE(set.contains("ok")) << set.dump();
    }
    page().refresh();
    ASSERT_TRUE(wait(frame_ready)) << logs();
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << logs();
  }

  WebDriverSession& page() { return harness_->session(); }
  std::string logs() { return harness_->environment().logs(); }
  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  bool shows(const std::string& selector) {
    // Dumping the selector as JSON turns it into a quoted JavaScript string with its inner quotes
    // escaped: [data-amp-power="on"] can be pasted into the script without ending it early.
    return wait("return !!document.querySelector(" + Json(selector).dump() + ")");
  }
  bool text_is(const std::string& selector, const std::string& text) {
    // A missing element gives undefined, which equals no text, so the wait simply goes on until
    // the element appears.
    return wait("return document.querySelector(" + Json(selector).dump() +
                ")?.textContent.trim() === " + Json(text).dump());
  }
  std::string text_of(const std::string& selector) {
    // An absent element gives an empty string, so this can be used in failure messages without
    // failing itself.
    return js("return document.querySelector(arguments[0])?.textContent.trim() ?? ''",
              Json::array({selector}))
        .get<std::string>();
  }
  void click(const std::string& selector) { page().click(page().find_css(selector)); }
  std::pair<int, int> centre_of(const std::string& selector) {
    // The element must exist already, since nothing is awaited here. The centre is rounded because
    // it is handed on as whole pixels in the viewport.
    const Json at =
        js("const b = document.querySelector(arguments[0]).getBoundingClientRect();"
           "return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];",
           Json::array({selector}));
    return {at[0].get<int>(), at[1].get<int>()};
  }
  // The left button held `ms` over `selector`'s centre, then released.
  void hold(const std::string& selector, int ms) {
    const auto [x, y] = centre_of(selector);
    // The pause between down and up is the holding time. Moving first puts the pointer on the
    // element, as a press acts where the pointer is.
    Json steps = Json::array({{{"type", "pointerMove"}, {"x", x}, {"y", y}, {"duration", 0}},
                              {{"type", "pointerDown"}, {"button", 0}},
                              {{"type", "pause"}, {"duration", ms}},
                              {{"type", "pointerUp"}, {"button", 0}}});
    Json actions = {{"actions", Json::array({{{"type", "pointer"},
                                              {"id", "mouse"},
                                              {"parameters", {{"pointerType", "mouse"}}},
                                              {"actions", std::move(steps)}}})}};
    // By the WebDriver standard the answer comes after the last step, so the button is already
    // released when hold() returns.
    page().command("POST", "actions", &actions);
  }
  // amp_remote_send calls the page's journal holds as answered.
  int sends() {
    // The journal also holds earlier calls of the page, so callers compare two readings instead of
    // using the number as it is.
    return js("return window.__kvCallJournal.filter((e) => e.name === 'amp_remote_send' && e.outcome === "
              "'ok').length")
        .get<int>();
  }
  // The remote switched on, the page open and its search finished with the three receivers.
  void open_page_with_receivers() {
    js("window.__kvAutomation.navigate('/settings/remote')");
    ASSERT_TRUE(shows("[data-amp-toggle] [data-switch]")) << text_of("main");
    // A click toggles, and an earlier test may have left the remote on, so it is clicked only when
    // it is off.
    if (js("return document.querySelector('[data-amp-toggle] [data-switch]').getAttribute('aria-checked')")
            .get<std::string>() != "true")
      click("[data-amp-toggle] [data-switch]");
    // A receiver shows either a control or a stop button, so the sum counts receivers whatever the
    // connection: 3 + 0 when none is driven, 2 + 1 when one is. An ASSERT here leaves only this
    // helper, which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(
        wait("return document.querySelectorAll('[data-amp-control]').length"
             " + document.querySelectorAll('[data-amp-stop]').length === 3"))
        << text_of("[data-settings-remote]");
  }
  void open_panel() {
    if (js("return document.querySelector('[data-amp-layer]').dataset.open").get<std::string>() != "true")
      click("[data-amp-handle]");
    // An open state alone is not enough: the panel must have stopped being inert and its
    // animations must be over, or a click could be aimed at a place the button has already left.
    ASSERT_TRUE(
        wait("const l = document.querySelector('[data-amp-layer]');"
             "return l.dataset.open === 'true' && !document.querySelector('[data-amp-panel]').inert"
             " && l.getAnimations({subtree: true}).every((a) => a.playState === 'finished')"));
  }

  static inline NetnsPair* net_ = nullptr;
  // skip_ holds a reason why the machine cannot run these tests, failure_ a part that should have
  // started and did not.
  static inline std::string skip_, failure_;
  static inline TempDir* dir_ = nullptr;
  static inline AmpSimulator* denon_ = nullptr;
  static inline AmpSimulator* onkyo_ = nullptr;
  static inline AmpSimulator* yamaha_ = nullptr;
  static inline Service* responder_ = nullptr;
  static inline Service* ssdp_ = nullptr;
  static inline WindowHarness* harness_ = nullptr;
};

TEST_F(UiAmpWindow, TheRemoteDrivesTheDenonAndComesBackAfterALostConnection) {
  ASSERT_NO_FATAL_FAILURE(open_page_with_receivers());
  const std::string listed = text_of("[data-settings-remote]");
  // "Salon" and "Bureau" can only come from the SSDP answers and "TX-SIM" from the eISCP one, so
  // all three together prove both searches.
  for (const char* name : {"Salon", "Bureau", "TX-SIM"})
    EXPECT_NE(listed.find(name), std::string::npos) << listed;
  window_screenshot(harness_->environment(), page(), suite, "settings-found");

  // The button is reached through the receiver's identifier and not its place in the list, as the
  // order of discovery is not fixed.
  click("[data-amp-control=\"denon:m-1\"] button");
  ASSERT_TRUE(shows("[data-amp-handle]")) << text_of("[data-settings-remote]");
  ASSERT_TRUE(wait(
      "return document.querySelector('[data-settings-remote]').textContent.includes('Connecté à Salon')"))
      << text_of("[data-settings-remote]");
  ASSERT_NO_FATAL_FAILURE(open_panel());
  ASSERT_TRUE(shows("[data-amp-display]")) << text_of("[data-amp-panel]");

  // Held past the hold time, the power button puts it in standby; the standby screen powers it on.
  hold("[data-amp-power=\"on\"]", 1500);
  ASSERT_TRUE(denon_->wait_for("ZMOFF"));
  ASSERT_TRUE(shows("[data-amp-standby]")) << text_of("[data-amp-panel]");
  EXPECT_TRUE(text_is("[data-amp-status]", "En veille"));
  EXPECT_EQ(js("return document.querySelector('[data-amp-handle]').dataset.dot").get<std::string>(),
            "standby");
  click("[data-amp-standby]");
  ASSERT_TRUE(denon_->wait_for("ZMON"));
  ASSERT_TRUE(shows("[data-amp-display]")) << text_of("[data-amp-panel]");
  EXPECT_EQ(js("return document.querySelector('[data-amp-handle]').dataset.dot").get<std::string>(), "on");

  // + held: one step at once and more while held, each one reaching the receiver.
  denon_->clear();
  const int before = sends();
  // The simulator's record was emptied and the sends were counted just before, so both numbers
  // below cover this one hold.
  hold("[data-amp-volume-row=\"main\"] [data-amp-step=\"up\"]", 1000);
  ASSERT_TRUE(denon_->wait_for("MVUP", 2));
  // The button is up by now, so once no call is pending the number of sends can no longer grow and
  // is safe to read.
  ASSERT_TRUE(wait(
      "return window.__kvCallJournal.every((e) => e.name !== 'amp_remote_send' || e.outcome !== 'pending')"));
  const int steps = sends() - before;
  EXPECT_GE(steps, 2);
  // An answered call may still be on its way to the simulator, so the messages are awaited first.
  // The exact count then shows that none was lost or doubled: five answered sends need five
  // "MVUP".
  ASSERT_TRUE(denon_->wait_for("MVUP", static_cast<std::size_t>(steps)));
  EXPECT_EQ(count_of(denon_->messages(), "MVUP"), static_cast<std::size_t>(steps));

  // The slider dragged to its start and released sends that value.
  denon_->clear();
  const Json box =
      js("const b = document.querySelector('[data-amp-slider=\"main\"]').getBoundingClientRect();"
         "return [Math.round(b.left), Math.round(b.right), Math.round(b.top + b.height / 2)];");
  const int left = box[0].get<int>(), right = box[1].get<int>(), y = box[2].get<int>();
  // The drag starts in the middle, passes the first quarter and ends 20 pixels beyond the left
  // edge, so it must stop at the minimum. For a slider from 100 to 300 that is 200, 150 and then
  // 80, and the value sent is "MV00".
  page().drag({(left + right) / 2, y}, {{left + (right - left) / 4, y}, {left - 20, y}});
  ASSERT_TRUE(denon_->wait_for("MV00")) << fmt::format("{}", fmt::join(denon_->messages(), " "));

  // The receiver's own change reaches the digits.
  denon_->send({"MV345"});
  // The third digit is the tenth: "MV345" is 34.5. Nothing was clicked for it, so the page must
  // follow messages it did not ask for.
  ASSERT_TRUE(wait("return document.querySelector('[data-amp-digits]')?.dataset.ampDigits === '34.5'"))
      << js("return document.querySelector('[data-amp-digits]')?.dataset.ampDigits").dump();
  window_screenshot(harness_->environment(), page(), suite, "full-form");

  // The NET tile: the input switches, the navigation tab opens on the receiver's menu.
  click("[data-amp-input=\"NET\"]");
  ASSERT_TRUE(denon_->wait_for("SINET"));
  ASSERT_TRUE(shows("[data-net-browser]")) << text_of("[data-amp-panel]");
  ASSERT_TRUE(text_is("[data-net-title]", "Music Server")) << text_of("[data-net-browser]");
  ASSERT_TRUE(shows("[data-net-line=\"0\"][data-cursor=\"true\"]")) << text_of("[data-net-browser]");
  EXPECT_EQ(text_of("[data-net-line=\"0\"]"), "Artists");
  window_screenshot(harness_->environment(), page(), suite, "navigation-tab");
  // A line clicked: the cursor walks down to it and selects it.
  denon_->clear();
  click("[data-net-line=\"2\"]");
  ASSERT_TRUE(denon_->wait_for("NS94"));
  EXPECT_EQ(count_of(denon_->messages(), "NS91"), 2U);

  // The mini form.
  click("[data-amp-to-mini]");
  ASSERT_TRUE(shows("[data-amp-mini]"));
  // The mini form reflects the input chosen above, so this check depends on the NET step having
  // run.
  ASSERT_TRUE(text_is("[data-mini-first]", "NETWORK")) << text_of("[data-amp-mini]");
  window_screenshot(harness_->environment(), page(), suite, "mini-form");
  click("[data-amp-expand]");
  ASSERT_TRUE(shows("[data-amp-full]"));

  // Lost: "Reconnexion…" in amber; listening again: connected within the retry.
  denon_->refuse();
  // New connections are refused before the existing ones are closed; the other way round, the
  // program could be back before the page showed the loss.
  denon_->close_clients();
  ASSERT_TRUE(text_is("[data-amp-status] span:last-child", "Reconnexion…")) << text_of("[data-amp-panel]");
  EXPECT_TRUE(shows("[data-amp-unreachable]"));
  EXPECT_EQ(js("return document.querySelector('[data-amp-handle]').dataset.dot").get<std::string>(), "away");
  // The status text's colour as the screen shows it, read back through a canvas.
  const Json colour =
      js("const c = document.createElement('canvas'); c.width = c.height = 1; const x = c.getContext('2d');"
         "x.fillStyle = getComputedStyle(document.querySelector('[data-amp-status]')).color; x.fillRect(0, "
         "0, 1, 1);"
         "return [...x.getImageData(0, 0, 1, 1).data].slice(0, 3);");
  const Rgb shown{colour[0].get<double>(), colour[1].get<double>(), colour[2].get<double>()};
  // The distance leaves room for a slightly different shade, so the check asks for amber and not
  // for one exact colour.
  EXPECT_LT(colour_distance(hex_colour("#f59e0b"), shown), 60.0) << colour.dump();
  window_screenshot(harness_->environment(), page(), suite, "reconnecting");
  // Nothing is clicked between here and the wait, so a status of "on" can come only from the
  // program's own retry.
  denon_->listen();
  ASSERT_TRUE(wait("return document.querySelector('[data-amp-status]')?.dataset.ampStatus === 'on'"))
      << text_of("[data-amp-panel]");
  EXPECT_FALSE(js("return !!document.querySelector('[data-amp-unreachable]')").get<bool>());
}

TEST_F(UiAmpWindow, AYamahaWithHalfStepsShowsOneDecimal) {
  // The state is set before the receiver is chosen, so the program meets it on connecting. The
  // volume step of 0.5 is what calls for a decimal, and 45.5 is a value that needs it.
  yamaha_->control(
      {{"op", "state"},
       {"features",
        {{"response_code", 0},
         {"system", {{"input_list", Json::array({{{"id", "hdmi1"}, {"play_info_type", "none"}}})}}},
         {"zone",
          Json::array({{{"id", "main"},
                        {"input_list", Json::array({"hdmi1"})},
                        {"func_list", Json::array({"power", "volume", "mute"})},
                        {"range_step",
                         Json::array({{{"id", "volume"}, {"min", 0}, {"max", 100}, {"step", 0.5}}})}}})}}},
       {"main",
        {{"power", "on"}, {"volume", 45.5}, {"mute", false}, {"input", "hdmi1"}, {"max_volume", 100}}}});
  ASSERT_NO_FATAL_FAILURE(open_page_with_receivers());
  click("[data-amp-control=\"yamaha:y-1\"] button");
  ASSERT_TRUE(wait(
      "return document.querySelector('[data-settings-remote]').textContent.includes('Connecté à Bureau')"))
      << text_of("[data-settings-remote]");
  ASSERT_NO_FATAL_FAILURE(open_panel());
  // The pattern asks for three places before the point, each a digit or "!", then one decimal.
  // 45.5 fills only two of them, so the "!" lets the remaining place be a filler.
  ASSERT_TRUE(
      wait("return /^[!0-9]{3}\\.[0-9]$/.test(document.querySelector('[data-amp-digits]')?.dataset.ampDigits "
           "?? '')"))
      << js("return document.querySelector('[data-amp-digits]')?.dataset.ampDigits").dump();
  // The maximum of 100 takes the same decimal as the volume, hence "100.0".
  EXPECT_EQ(text_of("[data-amp-vol-max]"), "VOL / 100.0");
  window_screenshot(harness_->environment(), page(), suite, "yamaha-half-steps");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
