// The application frame in the real window against the real backend: its
// window buttons, a move from its title bar, and what its close button does
// while no tray icon is shown. Our binary under Xvfb and openbox, driven by
// WebKitWebDriver; the pointer is the real one, through XTest.
#include <gtest/gtest.h>

#include "support/service.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;

constexpr const char* frame_shown = "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
                                    " document.getElementById('demarrage') === null &&"
                                    " !!document.querySelector('[data-window-controls]')";

// invoke() through the shell's bridge: {"ok": value} or {"err": text}.
Json invoke(WebDriverSession& page, const std::string& name, const Json& args = Json::object()) {
  return page.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then((v) => done({ok: v}), (e) => done({err: e}));",
      Json::array({name, args}));
}

// A click of the real pointer at the middle of the element `selector`. The page's
// origin is the window's outer position (no decorations). A pointer click, unlike a
// WebDriver one, does not wait for the page to paint, which a minimised window does not.
void pointer_click(WebDriverSession& page, X11Display& x11, const std::string& selector) {
  const Json box = page.execute(
      "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
      "return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};",
      Json::array({selector}));
  const Json origin = invoke(page, "plugin:window|outer_position");
  ASSERT_TRUE(origin.contains("ok")) << origin.dump();
  x11.pointer_move(origin["ok"]["x"].get<int>() + box["x"].get<int>(), origin["ok"]["y"].get<int>() + box["y"].get<int>());
  x11.pointer_button(true);
  x11.pointer_button(false);
}

// The main window among the client windows, once the window manager manages it.
unsigned long main_window(X11Display& x11) {
  unsigned long found = 0;
  wait_until(
      [&] {
        for (unsigned long w : x11.windows_titled("Kalvestra")) {
          if (!x11.wm_state(w).empty()) {
            found = w;
            return true;
          }
        }
        return false;
      },
      event_deadline, 100ms);
  return found;
}

class UiFrameWindow : public SharedWindowTest<UiFrameWindow> {
 protected:
  static void SetUpTestSuite() {
    SharedWindowTest::SetUpTestSuite();
    if (!harness_) return;
    try {
      x11_ = new X11Display(harness_->environment().display());
    } catch (const std::exception& e) {
      start_error_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete x11_;
    x11_ = nullptr;
    SharedWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    ASSERT_TRUE(harness_ && x11_) << "the window did not start: " << start_error_;
    ASSERT_TRUE(harness_->wait_for_script(frame_shown)) << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }

  void click(const std::string& selector) { pointer_click(page(), *x11_, selector); }

  bool wait_answer(const std::string& name, const Json& want) {
    return wait_until(
        [&] {
          const Json r = invoke(page(), name);
          return r.contains("ok") && r["ok"] == want;
        },
        event_deadline, 100ms);
  }

  static inline X11Display* x11_ = nullptr;
};

TEST_F(UiFrameWindow, ButtonsMinimiseAndMaximise) {
  // WebKitGTK says Linux: the small round buttons, mini player, minimise, maximise, close.
  EXPECT_EQ(page().execute("return document.querySelector('[data-window-controls]').dataset.style"), "linux");
  EXPECT_EQ(page().execute(
                "return [...document.querySelectorAll('[data-window-button]')].map((b) => b.dataset.windowButton)"),
            Json::array({"mini", "minimize", "maximize", "close"}));

  const unsigned long window = main_window(*x11_);
  ASSERT_NE(window, 0u);
  click("[data-window-button='minimize']");
  ASSERT_TRUE(wait_until([&] { return x11_->wm_state(window) == "iconic"; }, event_deadline, 100ms));
  x11_->activate(window);
  ASSERT_TRUE(wait_until([&] { return x11_->wm_state(window) == "normal"; }, event_deadline, 100ms));

  click("[data-window-button='maximize']");
  ASSERT_TRUE(wait_answer("plugin:window|is_maximized", true));
  // The page reads the state again after the resize: the restore icon shows.
  EXPECT_TRUE(harness_->wait_for_script(
      "return document.querySelector('[data-window-controls]').dataset.maximized === 'true'"));
  click("[data-window-button='maximize']");
  ASSERT_TRUE(wait_answer("plugin:window|is_maximized", false));
  EXPECT_TRUE(harness_->wait_for_script(
      "return document.querySelector('[data-window-controls]').dataset.maximized === 'false'"));
}

TEST_F(UiFrameWindow, TitleBarMovesTheWindow) {
  ASSERT_TRUE(invoke(page(), "plugin:window|center").contains("ok"));
  ASSERT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 160}, {"y", 50}}));
  // An empty part of the top bar: the drag area between the search field and the right group.
  const Json box = page().execute(
      "const r = document.querySelector('[data-top-bar] > [data-kv-drag-region]').getBoundingClientRect();"
      "return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), w: r.width};");
  ASSERT_GT(box["w"].get<double>(), 20) << box.dump();
  const int x = 160 + box["x"].get<int>(), y = 50 + box["y"].get<int>();
  x11_->pointer_move(x, y);
  x11_->pointer_button(true);
  // The window manager moves the window by the pointer's travel since the press,
  // however late its move starts: nudge the pointer until the window follows.
  int nudge = 0;
  const bool moving = wait_until(
      [&] {
        nudge = nudge == 40 ? 41 : 40;
        x11_->pointer_move(x + nudge, y + 20);
        const Json r = invoke(page(), "plugin:window|outer_position");
        return r.contains("ok") && r["ok"]["x"] != 160;
      },
      event_deadline, 50ms);
  x11_->pointer_move(x + 200, y + 100);
  EXPECT_TRUE(moving) << invoke(page(), "plugin:window|outer_position").dump();
  EXPECT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 360}, {"y", 150}}))
      << invoke(page(), "plugin:window|outer_position").dump();
  x11_->pointer_button(false);
  EXPECT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 360}, {"y", 150}}));
}

TEST_F(UiFrameWindow, CloseWithoutATrayIconMinimises) {
  // No tray icon exists: the shell says so, and the default minimize_to_tray
  // ("true") then minimises instead of hiding a window nothing could bring back.
  EXPECT_EQ(invoke(page(), "plugin:tray|is_icon_shown"), Json({{"ok", false}}));
  ASSERT_TRUE(invoke(page(), "plugin:window|center").contains("ok"));
  ASSERT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 160}, {"y", 50}}));
  const unsigned long window = main_window(*x11_);
  ASSERT_NE(window, 0u);
  click("[data-window-button='close']");
  ASSERT_TRUE(wait_until([&] { return x11_->wm_state(window) == "iconic"; }, event_deadline, 100ms));
  x11_->activate(window);
  ASSERT_TRUE(wait_until([&] { return x11_->wm_state(window) == "normal"; }, event_deadline, 100ms));
  EXPECT_TRUE(invoke(page(), "get_setting", {{"key", "language"}}).contains("ok"));
}

// Last, with a program of its own: with minimize_to_tray "false" the close
// button ends the program.
TEST(UiFrameWindowClose, CloseEndsTheProgramWhenNotKeptInTheTray) {
  WindowHarness harness;
  X11Display x11(harness.environment().display());
  ASSERT_TRUE(harness.wait_for_script(frame_shown)) << harness.environment().logs();
  const Json r = invoke(harness.session(), "set_setting", {{"key", "minimize_to_tray"}, {"value", "false"}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  harness.session().refresh();
  ASSERT_TRUE(harness.wait_for_script(frame_shown)) << harness.environment().logs();
  ASSERT_NE(main_window(x11), 0u);
  pointer_click(harness.session(), x11, "[data-window-button='close']");
  EXPECT_TRUE(wait_until([&] { return x11.windows_titled("Kalvestra").empty(); }, event_deadline, 100ms))
      << harness.environment().logs();
}

}  // namespace
}  // namespace kal::test
