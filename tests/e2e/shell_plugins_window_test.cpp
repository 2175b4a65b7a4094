// The shell's plug-in commands in the real window: our binary under Xvfb and
// openbox, driven by WebKitWebDriver; fake desktop services on the private
// bus; files dropped by a tiny GTK drag source.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_dbus_service.hpp"
#include "support/music_library.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests call the plug-in commands from the page and check the result on the other side: X11
// properties and window sizes, calls recorded by fake bus services, files on disk. The
// ShellPlugins tests share one program, so a test that changes the window, adds to the page or
// switches a setting puts it back, and counts of recorded calls are taken relative to a starting
// value. The restart test at the end runs in a harness of its own, since it ends the page the
// session talks to.
constexpr const char* notifications_xml = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

// Both methods lack an out argument, so the service needs no handler to build replies; the tests
// only look at the recorded calls.
constexpr const char* file_manager_xml = R"XML(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)XML";

// Builds the reply tuple for one method as a floating GVariant. A null result stands for a method
// without out arguments, here CloseNotification.
GVariant* notification_server(const std::string& method, GVariant*) {
  if (method == "GetCapabilities") {
    // The ^as format copies the strings up to the closing nullptr, so the local array may go away
    // on return. Announcing body-markup means that a body is read as markup, which is why the
    // notification test expects escaped bodies.
    const gchar* caps[] = {"body", "body-markup", nullptr};
    return g_variant_new("(^as)", caps);
  }
  // Every notification gets the same id, 7; the tests tell calls apart by their order, not by id.
  if (method == "Notify") return g_variant_new("(u)", 7u);
  if (method == "GetServerInformation") return g_variant_new("(ssss)", "fake", "kalvestra-tests", "1", "1.2");
  return nullptr;
}

// Summary and body of one recorded Notify call; app name first.
std::vector<std::string> notify_texts(const FakeDbusService::Call& call) {
  const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  guint32 replaces = 0;
  // The & formats lend pointers into call.parameters, so nothing is freed here and the strings are
  // copied into the result. The three nullptrs skip the actions, the hints and the timeout.
  g_variant_get(call.parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                nullptr);
  return {app, summary, body};
}

// One program for the whole suite: starting WebKit costs seconds.
class ShellPlugins : public ::testing::Test {
 protected:
  // An exception is kept as text instead of thrown on, so that SetUp can report it in each test.
  // The harness comes first because the services need its bus address and X11Display its display.
  static void SetUpTestSuite() {
    try {
      harness_ = new WindowHarness();
      const std::string bus = harness_->environment().bus().address();
      notifications_ = new FakeDbusService(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           notifications_xml, notification_server);
      file_manager_ = new FakeDbusService(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                          file_manager_xml, nullptr);
      // Made last, so a non-null x11_ means that everything before it was built too.
      x11_ = new X11Display(harness_->environment().display());
    } catch (const std::exception& e) {
      start_error_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    // The clients of the bus and the display go before the harness that provides both. After a
    // start that stopped halfway some of these pointers are null, which delete accepts.
    delete x11_;
    delete file_manager_;
    delete notifications_;
    delete harness_;
    x11_ = nullptr;
    file_manager_ = notifications_ = nullptr;
    harness_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the static
    // pointers without a check.
    ASSERT_TRUE(harness_ && x11_) << "the window did not start: " << start_error_;
    ASSERT_TRUE(harness_->wait_for_script("return document.readyState === 'complete' && !!window.__KV_IPC__"))
        << harness_->environment().logs();
  }
  void TearDown() override {
    // harness_ is null when the start failed, and TearDown runs even then.
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }
  ShellEnvironment& env() { return harness_->environment(); }

  // invoke() through the bridge: {"ok": value} or {"err": text}.
  Json invoke(const std::string& name, const Json& args = Json::object()) {
    // Name and arguments travel as script arguments, so no quoting is needed here. The type of the
    // error is passed along because the page relies on getting a plain string, which the refusal
    // test checks.
    return page().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then("
        "  (v) => done({ok: v}), (e) => done({err: e, type: typeof e}));",
        Json::array({name, args}));
  }

  // A refusal is recorded as a non-fatal failure and yields a null value. Callers that index into
  // the answer therefore assert its shape first.
  Json ok(const std::string& name, const Json& args = Json::object()) {
    const Json r = invoke(name, args);
    EXPECT_TRUE(r.contains("ok")) << name << " " << args.dump() << " → " << r.dump();
    return r.value("ok", Json());
  }

  // Polls a plug-in query until it answers `want`.
  bool wait_answer(const std::string& name, const Json& want, const Json& args = Json::object()) {
    return wait_until(
        [&] {
          // An error counts as not yet. The comparison covers the whole value, so an object with
          // one more key than expected never matches.
          const Json r = invoke(name, args);
          return r.contains("ok") && r["ok"] == want;
        },
        event_deadline, 100ms);
  }

  // Starts a call without waiting for it; its outcome lands in window[slot].
  void start_call(const std::string& slot, const std::string& name, const Json& args) {
    // For calls that answer only after the test has done something more, such as closing a dialog;
    // waiting for them here would block the test. The slot is null while the call is open, and the
    // tests wait for it to change.
    page().execute(
        "const slot = arguments[0]; window[slot] = null;"
        "window.__KV_IPC__.invoke(arguments[1], arguments[2]).then("
        "  (v) => { window[slot] = {ok: v}; }, (e) => { window[slot] = {err: e}; }); return true;",
        Json::array({slot, name, args}));
  }

  unsigned long main_window() {
    unsigned long found = 0;
    wait_until(
        [&] {
          // Several windows may carry the title. The window manager sets WM_STATE on the windows
          // it manages, so the one with a state is the real top-level window. The result is 0 when
          // none shows up in time.
          for (unsigned long w : x11_->windows_titled("Kalvestra")) {
            if (!x11_->wm_state(w).empty()) {
              found = w;
              return true;
            }
          }
          return false;
        },
        event_deadline, 100ms);
    return found;
  }

  // Builds the tagged value the commands take: logical(40, 30, "x", "y") gives {"Logical": {"x":
  // 40, "y": 30}}.
  static Json logical(int a, int b, const char* na = "width", const char* nb = "height") {
    return Json{{"Logical", {{na, a}, {nb, b}}}};
  }

  // Static, because GoogleTest makes a new fixture object for each test while the program has to
  // outlive them all.
  static WindowHarness* harness_;
  static FakeDbusService* notifications_;
  static FakeDbusService* file_manager_;
  static X11Display* x11_;
  static std::string start_error_;
};

WindowHarness* ShellPlugins::harness_ = nullptr;
FakeDbusService* ShellPlugins::notifications_ = nullptr;
FakeDbusService* ShellPlugins::file_manager_ = nullptr;
X11Display* ShellPlugins::x11_ = nullptr;
std::string ShellPlugins::start_error_;

TEST_F(ShellPlugins, RefusedAndUnsupportedCallsAnswerWithText) {
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  // The rows cover several kinds of refusal: names the access list does not allow, names that are
  // allowed but not supported, an unknown window label, missing or out-of-range arguments, and a
  // drag with no button held. Page code may match on these texts, so they are compared word for
  // word.
  const Case cases[] = {
      {"plugin:window|set_focus", Json::object(), "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:window|unminimize", Json::object(), "Command plugin:window|unminimize not allowed by ACL"},
      {"plugin:window|set_title", {{"value", "x"}}, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window-state|save_window_state", Json::object(),
       "Command plugin:window-state|save_window_state not allowed by ACL"},
      {"plugin:shell|open", Json::object(), "Command plugin:shell|open not allowed by ACL"},
      {"plugin:window|is_minimized", Json::object(), "Command plugin:window|is_minimized not supported"},
      {"plugin:updater|check", Json::object(), "updater_not_configured"},
      {"plugin:updater|download", Json::object(), "Command plugin:updater|download not supported"},
      {"plugin:event|listen", Json::object(), "Command plugin:event|listen not supported"},
      {"plugin:process|exit", Json::object(), "Command plugin:process|exit not supported"},
      {"plugin:window|minimize", {{"label", "other"}}, "window not found"},
      {"plugin:window|set_size", Json::object(),
       "invalid args `value` for command `set_size`: command set_size missing required key value"},
      {"plugin:window|set_size", {{"value", {{"Logical", {{"width", 0}, {"height", 10}}}}}},
       "invalid args `value` for command `set_size`: the size must lie within 1…65535"},
      {"plugin:window|start_dragging", Json::object(), "no mouse button is held on the window"},
  };
  for (const auto& c : cases) {
    const Json r = invoke(c.name, c.args);
    // A call that succeeds ends the test at once, while a wrong text lets the other rows run.
    ASSERT_TRUE(r.contains("err")) << c.name << " → " << r.dump();
    EXPECT_EQ(r["type"], "string") << c.name;
    EXPECT_EQ(r["err"], c.error) << c.name;
  }
  // The program's own commands still reach the dispatcher.
  EXPECT_EQ(invoke("no_such_command")["err"], "Command no_such_command not found");
}

TEST_F(ShellPlugins, MaximiseRoundTrip) {
  page().execute(
      "window.__kvResized = []; window.__KV_IPC__.listen('shell:resized', (e) => "
      "window.__kvResized.push(e.payload));");
  // Kept to prove that unmaximising brings back the very same size.
  const Json before = ok("plugin:window|inner_size");
  const Json monitor = ok("plugin:window|current_monitor");
  ASSERT_TRUE(monitor.is_object()) << monitor.dump();
  ok("plugin:window|maximize");
  ASSERT_TRUE(wait_answer("plugin:window|is_maximized", true));
  // State and size are polled one after the other, since the window manager may apply them at
  // different moments. The page's area must fill the whole work area, which leaves no room for a
  // frame around it.
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", monitor["workArea"]["size"]));
  // The listener was added before the maximise, so the event is found even if it came before this
  // wait.
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvResized.some((s) => s.width === " +
                                        monitor["workArea"]["size"]["width"].dump() + ")"));
  ok("plugin:window|unmaximize");
  ASSERT_TRUE(wait_answer("plugin:window|is_maximized", false));
  // The old size has to be back before the toggles start, or the second round would begin from a
  // window still changing.
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", before));
  // Toggling goes both ways too.
  ok("plugin:window|toggle_maximize");
  ASSERT_TRUE(wait_answer("plugin:window|is_maximized", true));
  ok("plugin:window|toggle_maximize");
  ASSERT_TRUE(wait_answer("plugin:window|is_maximized", false));
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", before));
}

TEST_F(ShellPlugins, MinimiseRoundTrip) {
  const unsigned long window = main_window();
  ASSERT_NE(window, 0u);
  // The state is read from the X server, not asked from the program, so the check does not depend
  // on the program's own view.
  EXPECT_EQ(x11_->wm_state(window), "normal");
  ok("plugin:window|minimize");
  ASSERT_TRUE(wait_until([&] { return x11_->wm_state(window) == "iconic"; }, event_deadline, 100ms));
  // Back as a pager would bring it.
  x11_->activate(window);
  // This also leaves the window visible for the tests that follow.
  ASSERT_TRUE(wait_until([&] { return x11_->wm_state(window) == "normal"; }, event_deadline, 100ms));
}

TEST_F(ShellPlugins, FullscreenRoundTrip) {
  const Json before = ok("plugin:window|inner_size");
  ok("plugin:window|set_fullscreen", {{"value", true}});
  ASSERT_TRUE(wait_answer("plugin:window|is_fullscreen", true));
  // The full screen, without regard to the work area; MonitorsAndScale reads the same 1600 by
  // 1000.
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", Json{{"width", 1600}, {"height", 1000}}));
  ok("plugin:window|set_fullscreen", {{"value", false}});
  ASSERT_TRUE(wait_answer("plugin:window|is_fullscreen", false));
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", before));
}

TEST_F(ShellPlugins, SizeAndPositionReadBack) {
  page().execute(
      "window.__kvMoved = []; window.__KV_IPC__.listen('shell:moved', (e) => window.__kvMoved.push(e.payload));");
  ok("plugin:window|set_size", {{"value", logical(1000, 700)}});
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", Json{{"width", 1000}, {"height", 700}}));
  // With a scale factor of 1.0 logical, physical and CSS pixels agree, so the page must see the
  // same numbers.
  EXPECT_TRUE(harness_->wait_for_script("return window.innerWidth === 1000 && window.innerHeight === 700"));
  ok("plugin:window|set_position", {{"value", logical(40, 30, "x", "y")}});
  ASSERT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 40}, {"y", 30}}));
  EXPECT_TRUE(harness_->wait_for_script("return window.__kvMoved.some((p) => p.x === 40 && p.y === 30)"));

  // A window the user may not resize still takes the program's sizes.
  ok("plugin:window|set_resizable", {{"value", false}});
  // This goes through the Physical form of the size, where the other calls use Logical.
  ok("plugin:window|set_size", {{"value", {{"Physical", {{"width", 380}, {"height", 200}}}}}});
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", Json{{"width", 380}, {"height", 200}}))
      << invoke("plugin:window|inner_size").dump();
  ok("plugin:window|set_resizable", {{"value", true}});
  ok("plugin:window|set_min_size", {{"value", logical(800, 560)}});
  ok("plugin:window|set_size", {{"value", logical(600, 400)}});
  // Each side is raised to the minimum on its own: 600 becomes 800 and 400 becomes 560.
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", Json{{"width", 800}, {"height", 560}}));
  // A null value lifts the minimum again; it would otherwise hold for the rest of the suite.
  ok("plugin:window|set_min_size", {{"value", nullptr}});
  ok("plugin:window|set_always_on_top", {{"value", true}});
  const unsigned long window = main_window();
  EXPECT_TRUE(wait_until(
      [&] {
        // Read from the window manager's own list of states, because the command's answer alone
        // would not show that the window was really raised.
        const auto states = x11_->net_wm_state(window);
        return std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
      },
      event_deadline, 100ms));
  ok("plugin:window|set_always_on_top", {{"value", false}});

  ok("plugin:window|set_size", {{"value", logical(1280, 900)}});
  ASSERT_TRUE(wait_answer("plugin:window|inner_size", Json{{"width", 1280}, {"height", 900}}));
  ok("plugin:window|center");
  // Centred on the 1600 by 1000 screen: (1600 - 1280) / 2 is 160 and (1000 - 900) / 2 is 50.
  ASSERT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 160}, {"y", 50}}));
}

TEST_F(ShellPlugins, DragRegionMovesAndDoubleClickMaximises) {
  ok("plugin:window|center");
  // These numbers hold only for a window of 1280 by 900, the size SizeAndPositionReadBack leaves
  // behind.
  ASSERT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 160}, {"y", 50}}));
  page().execute(
      "const d = document.createElement('div'); d.id = 'kv-e2e-drag'; d.setAttribute('data-kv-drag-region', '');"
      "d.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:60px;z-index:99999;background:#234';"
      "document.body.appendChild(d); window.__kvPresses = 0;"
      "d.addEventListener('mousedown', () => window.__kvPresses++);");
  // Screen coordinates: the window's corner plus a point at 200, 30, inside the 400 by 60 region
  // added above.
  const int x = 160 + 200, y = 50 + 30;
  x11_->pointer_move(x, y);
  x11_->pointer_button(true);
  // The pointer stays put until the page has seen the press; a move before that might not count as
  // a drag from the region.
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvPresses === 1"));
  // The window manager moves the window by the pointer's travel since the press,
  // however late the page's start_dragging reaches it: nudge the pointer until
  // the window follows.
  int nudge = 0;
  const bool moving = wait_until(
      [&] {
        // Alternates between 20 and 21, so that each round really moves the pointer. Moving it to
        // where it already is would give the window manager no motion to act on.
        nudge = nudge == 20 ? 21 : 20;
        x11_->pointer_move(x + nudge, y + 10);
        const Json r = invoke("plugin:window|outer_position");
        return r.contains("ok") && r["ok"]["x"] != 160;
      },
      event_deadline, 50ms);
  // The final travel from the press is 200 across and 100 down, whatever the nudges did: 160 + 200
  // is 360 and 50 + 100 is 150.
  x11_->pointer_move(x + 200, y + 100);
  // Non-fatal from here to the release, so that a failure does not leave the button held down for
  // the following tests.
  EXPECT_TRUE(moving) << invoke("plugin:window|outer_position").dump();
  EXPECT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 360}, {"y", 150}}))
      << invoke("plugin:window|outer_position").dump();
  x11_->pointer_button(false);
  // Asked again after the release: letting go must not move the window.
  EXPECT_TRUE(wait_answer("plugin:window|outer_position", Json{{"x", 360}, {"y", 150}}))
      << invoke("plugin:window|outer_position").dump();

  // A double click on the region toggles maximised.
  const Json position = ok("plugin:window|outer_position");
  // The same spot within the region, worked out from where the window is now.
  x11_->pointer_move(position["x"].get<int>() + 200, position["y"].get<int>() + 30);
  for (int i = 0; i < 2; ++i) {
    x11_->pointer_button(true);
    x11_->pointer_button(false);
  }
  EXPECT_TRUE(wait_answer("plugin:window|is_maximized", true));
  ok("plugin:window|unmaximize");
  ASSERT_TRUE(wait_answer("plugin:window|is_maximized", false));
  // The page is shared, and the region would go on covering its top left corner in later tests.
  page().execute("document.getElementById('kv-e2e-drag').remove()");
}

TEST_F(ShellPlugins, MonitorsAndScale) {
  EXPECT_EQ(ok("plugin:window|scale_factor"), 1.0);
  const Json monitor = ok("plugin:window|current_monitor");
  ASSERT_TRUE(monitor.is_object()) << monitor.dump();
  EXPECT_EQ(monitor["size"], Json({{"width", 1600}, {"height", 1000}}));
  EXPECT_EQ(monitor["position"], Json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(monitor["scaleFactor"], 1.0);
  EXPECT_TRUE(monitor["workArea"]["size"].is_object());
  const Json all = ok("plugin:window|available_monitors");
  ASSERT_EQ(all.size(), 1u) << all.dump();
  // With a single screen the list and the current monitor must describe it identically, field by
  // field.
  EXPECT_EQ(all[0], monitor);
}

TEST_F(ShellPlugins, DroppedFilePathReachesThePage) {
  const fs::path file = env().home() / "Music/dropped é.flac";
  // The space and the accent are encoded in the file URI, so the page gets the right path only if
  // the program decodes it.
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "not really audio";
  page().execute(
      "window.__kvDrops = [];"
      "for (const n of ['shell:drag-enter', 'shell:drag-over', 'shell:drag-drop', 'shell:drag-leave'])"
      "  window.__KV_IPC__.listen(n, (e) => window.__kvDrops.push([n, e.payload]));");
  const Json position = ok("plugin:window|outer_position");
  const Json size = ok("plugin:window|inner_size");
  // The drop goes to the middle of the window, counted from the window's corner on the screen.
  const int x = position["x"].get<int>() + size["width"].get<int>() / 2;
  const int y = position["y"].get<int>() + size["height"].get<int>() / 2;
  auto vars = env().env();
  // The drag source is a program of its own and makes a whole drag, so it gets twice the usual
  // deadline.
  const auto r = run_process({KAL_DRAG_SOURCE, std::to_string(x), std::to_string(y), file_uri(file)}, vars,
                             2 * event_deadline);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvDrops.some(([n]) => n === 'shell:drag-drop')"))
      << page().execute("return JSON.stringify(window.__kvDrops)").dump();
  const Json drops = page().execute("return window.__kvDrops");
  ASSERT_TRUE(drops.is_array());
  // The paths must be known from the first event on, not only at the drop.
  EXPECT_EQ(drops.front()[0], "shell:drag-enter") << drops.dump();
  EXPECT_EQ(drops.front()[1]["paths"], Json::array({file.string()}));
  const Json& last = drops.back();
  // The drop closes the sequence; a drag-leave after it would fail here.
  EXPECT_EQ(last[0], "shell:drag-drop") << drops.dump();
  EXPECT_EQ(last[1]["paths"], Json::array({file.string()}));
  EXPECT_TRUE(last[1]["position"]["x"].is_number());
  // The drop is the page's to handle: no navigation to the file.
  EXPECT_EQ(page().url(), "kalvestra://localhost/");
}

TEST_F(ShellPlugins, FileDialogOpensAndClosesWithinADeadline) {
  start_call("__kvOpen", "plugin:dialog|open",
             {{"options",
               {{"title", "E2E choose"},
                {"multiple", true},
                {"defaultPath", env().home().string()},
                {"filters", Json::array({{{"name", "Audio"}, {"extensions", {"mp3", "flac"}}}})}}}});
  std::optional<unsigned long> dialog;
  // The predicate stores the window it finds, so dialog holds the id once the wait succeeds. Later
  // waits overwrite it on each poll.
  ASSERT_TRUE(wait_until([&] { return (dialog = x11_->window_titled("E2E choose")).has_value(); }, event_deadline, 100ms))
      << env().logs();
  x11_->request_close(*dialog);
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvOpen !== null"));
  // Closing the dialog is not an error: the call succeeds with null, which the page reads as no
  // choice.
  EXPECT_EQ(page().execute("return window.__kvOpen"), Json({{"ok", nullptr}}));

  start_call("__kvSave", "plugin:dialog|save",
             {{"options", {{"title", "E2E save"}, {"defaultPath", (env().home() / "list.m3u").string()}}}});
  ASSERT_TRUE(wait_until([&] { return (dialog = x11_->window_titled("E2E save")).has_value(); }, event_deadline, 100ms));
  x11_->request_close(*dialog);
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvSave !== null"));
  EXPECT_EQ(page().execute("return window.__kvSave"), Json({{"ok", nullptr}}));

  start_call("__kvAsk", "plugin:dialog|message",
             {{"title", "E2E ask"}, {"message", "Sure?"}, {"kind", "warning"}, {"buttons", "yesNo"}});
  ASSERT_TRUE(wait_until([&] { return (dialog = x11_->window_titled("E2E ask")).has_value(); }, event_deadline, 100ms));
  x11_->request_close(*dialog);
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvAsk !== null"));
  // Closing a yes/no question counts as no, so a caller gets a plain false and never null.
  EXPECT_EQ(page().execute("return window.__kvAsk"), Json({{"ok", false}}));
}

// The page asks where to save, the user types a path into the save dialog,
// and the playlist export writes there; a path the dialog never answered is
// refused.
TEST_F(ShellPlugins, ThePlaylistExportWritesWhereTheSaveDialogAnswered) {
  const fs::path database = env().app_data_dir() / "kalvestra.db";
  // The rows go straight into the running program's database and form one playlist with one track.
  // The track has a title, a duration and a path but no artist, which is why the exported line
  // shows the title alone.
  ASSERT_EQ(
      database_exec(
          database,
          "INSERT INTO library (id, profil_id, name) VALUES (900, 1, 'Export');"
          "INSERT INTO library_files (id, library_id, path, filename) VALUES "
          "('xf', 900, '/m/Band/01 Song.flac', '01 Song.flac');"
          "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized, duration) "
          "VALUES ('xt', 900, 'xf', 'Song', 'song', 215.5);"
          "INSERT INTO playlists (id, profil_id, name) VALUES (900, 1, 'Fenêtre');"
          "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (900, 'xt', 0);"),
      "");
  const fs::path dest = env().home() / "typed-export.m3u8";
  // A leftover file would make the check below that nothing was written meaningless.
  fs::remove(dest);
  const Json refused = invoke("playlist_export_m3u", {{"playlistId", 900}, {"dest", dest.string()}});
  EXPECT_EQ(refused.value("err", Json()),
            dest.string() + " : destination non choisie dans la fenêtre d'enregistrement");
  EXPECT_FALSE(fs::exists(dest));

  // The page does the whole chain itself, handing the dialog's answer on to the export. A closed
  // dialog ends as {ok: null}, so the wait further down finishes in that case too.
  page().execute(
      "window.__kvExport = null;"
      "const ipc = window.__KV_IPC__;"
      "ipc.invoke('plugin:dialog|save', {options: {title: 'E2E export', defaultPath: 'Fenêtre.m3u8',"
      "  filters: [{name: 'M3U', extensions: ['m3u8', 'm3u']}]}})"
      "  .then((dest) => dest === null ? null : ipc.invoke('playlist_export_m3u', {playlistId: 900, dest}))"
      "  .then((v) => { window.__kvExport = {ok: v}; }, (e) => { window.__kvExport = {err: e}; });"
      "return true;");
  std::optional<unsigned long> dialog;
  ASSERT_TRUE(wait_until([&] { return (dialog = x11_->window_titled("E2E export")).has_value(); },
                         event_deadline, 100ms));
  x11_->activate(*dialog);
  // Typed keys go to the window with the focus, so typing sooner could send the path elsewhere.
  ASSERT_TRUE(wait_until([&] { return x11_->has_focus(*dialog); }, event_deadline, 100ms));
  // The name field has the focus: replace its text with the whole path.
  x11_->key_combo({"Control_L", "a"});
  x11_->type_text(dest.string());
  x11_->key_combo({"Return"});
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvExport !== null")) << env().logs();
  EXPECT_EQ(page().execute("return window.__kvExport"), Json({{"ok", Json::array({1, 0})}}));
  // The duration of 215.5 seconds is written as 216, rounded and not cut.
  EXPECT_EQ(read_file(dest), "#EXTM3U\n#EXTINF:216,Song\n/m/Band/01 Song.flac\n");

  // The choice is used up with the export.
  const Json again = invoke("playlist_export_m3u", {{"playlistId", 900}, {"dest", dest.string()}});
  // The path is the same as in the export that just worked, so the refusal can only come from the
  // spent choice.
  EXPECT_TRUE(again.contains("err")) << again.dump();
}

TEST_F(ShellPlugins, NotificationReachesTheServer) {
  EXPECT_EQ(ok("plugin:notification|is_permission_granted"), true);
  EXPECT_EQ(ok("plugin:notification|request_permission"), "granted");
  // The service records calls for the whole suite, so the test waits for one more than there were
  // instead of a fixed number.
  const std::size_t before = notifications_->calls("Notify").size();
  ok("plugin:notification|notify", {{"options", {{"title", "Tom & Jerry"}, {"body", "<b>Live</b> & more"}}}});
  ASSERT_TRUE(notifications_->wait_for("Notify", before + 1));
  auto texts = notify_texts(notifications_->calls("Notify").back());
  // Only the body is escaped; the title goes out as it came, with its bare ampersand.
  EXPECT_EQ(texts, (std::vector<std::string>{"Kalvestra", "Tom & Jerry", "&lt;b&gt;Live&lt;/b&gt; &amp; more"}));

  // The page's own Notification API goes the same way.
  EXPECT_EQ(page().execute("return Notification.permission"), "granted");
  page().execute("new Notification('From the page', {body: 'x < y'}); return true;");
  ASSERT_TRUE(notifications_->wait_for("Notify", before + 2));
  texts = notify_texts(notifications_->calls("Notify").back());
  EXPECT_EQ(texts, (std::vector<std::string>{"Kalvestra", "From the page", "x &lt; y"}));
}

TEST_F(ShellPlugins, OpenerWithinItsScopes) {
  ok("plugin:opener|open_url", {{"url", "https://example.invalid/from-plugin"}});
  // Polled, because the address may be recorded only after the command has answered.
  ASSERT_TRUE(wait_until(
      [&] {
        const auto urls = env().opened_urls();
        return std::find(urls.begin(), urls.end(), "https://example.invalid/from-plugin") != urls.end();
      }));
  const fs::path folder = env().home() / "Music";
  // Lies inside the folder that may be opened, so its refusal below comes from being a file and
  // not from its place.
  const fs::path file = folder / "a.flac";
  fs::create_directories(folder);
  std::ofstream(file) << "x";
  ok("plugin:opener|open_path", {{"path", folder.string()}});
  // The desktop hands a local folder to its handler as a path.
  ASSERT_TRUE(wait_until(
      [&] {
        const auto urls = env().opened_urls();
        return std::find(urls.begin(), urls.end(), folder.string()) != urls.end();
      }))
      << ::testing::PrintToString(env().opened_urls());

  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  // An address is refused for its scheme and a path for lying outside the scope. When a program is
  // named with "with", the text names it too, so both forms are covered.
  const Case cases[] = {
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url", {{"url", "ftp://example.invalid/"}}, "Not allowed to open url ftp://example.invalid/"},
      {"plugin:opener|open_url", {{"url", "javascript:alert(1)"}, {"with", "firefox"}},
       "Not allowed to open url javascript:alert(1) with firefox"},
      {"plugin:opener|open_path", {{"path", "/etc"}}, "Not allowed to open path /etc"},
      {"plugin:opener|open_path", {{"path", "/etc/passwd"}, {"with", "vi"}}, "Not allowed to open path /etc/passwd with vi"},
      {"plugin:opener|open_path", {{"path", file.string()}}, "Only folders can be opened: " + file.string()},
  };
  for (const auto& c : cases) {
    const Json r = invoke(c.name, c.args);
    ASSERT_TRUE(r.contains("err")) << c.name << " " << c.args.dump() << " → " << r.dump();
    EXPECT_EQ(r["err"], c.error);
  }

  const std::size_t before = file_manager_->calls("ShowItems").size();
  ok("plugin:opener|reveal_item_in_dir", {{"path", file.string()}});
  ASSERT_TRUE(file_manager_->wait_for("ShowItems", before + 1));
  GVariant* params = file_manager_->calls("ShowItems").back().parameters;
  GVariant* uris = g_variant_get_child_value(params, 0);
  gsize n = 0;
  // The call returns a new array whose strings still belong to uris. Hence g_free for the array
  // alone, and the text is compared before uris is released.
  const gchar** list = g_variant_get_strv(uris, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(std::string(list[0]), file_uri(file));
  g_free(list);
  g_variant_unref(uris);
}

TEST_F(ShellPlugins, AutostartEntryRoundTrip) {
  const fs::path entry = env().home() / ".config/autostart/com.zembraloque.kalvestra.desktop";
  // Depends on the harness's home starting without an entry, and the test removes its own at the
  // end.
  EXPECT_EQ(ok("plugin:autostart|is_enabled"), false);
  ok("plugin:autostart|enable");
  EXPECT_EQ(ok("plugin:autostart|is_enabled"), true);
  const std::string text = read_file(entry);
  // The newlines on both sides pin the whole line: the path of the binary with nothing before or
  // after it.
  EXPECT_NE(text.find("\nExec=" + app_binary() + "\n"), std::string::npos) << text;
  ok("plugin:autostart|disable");
  EXPECT_EQ(ok("plugin:autostart|is_enabled"), false);
  // Disabling deletes the entry; one that stayed behind marked as off would fail.
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(ShellPlugins, ApplicationQueries) {
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "AppData"}}), env().app_data_dir().string());
  // Written out here, so a new version number of the program has to be carried over.
  EXPECT_EQ(ok("plugin:app|version"), "0.4.3");
  EXPECT_EQ(ok("plugin:app|name"), "Kalvestra");
  EXPECT_EQ(ok("plugin:app|identifier"), "com.zembraloque.kalvestra");
}

}  // namespace
}  // namespace kal::test

namespace kal::test {
namespace {

// Counts matches that do not overlap, because the search goes on behind each one: "aa" is found
// twice in "aaaa". The needle must not be empty, or the search would not move forward.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The restart ends the loop, gives the single-instance name back, and the same
// process runs the program again from its start.
TEST(ShellRestart, TheProgramStartsAgain) {
  // A harness of its own, because the restart takes away the page that a shared session would
  // still need.
  WindowHarness harness;
  ASSERT_TRUE(harness.wait_for_script("return document.readyState === 'complete' && !!window.__KV_IPC__"))
      << harness.environment().logs();
  const fs::path log = harness.environment().app_data_dir() / "logs/kalvestra.log";
  // The starting point for the count: the restart has to add the second line to this same log.
  ASSERT_EQ(count_of(read_file(log), "Logger initialisé"), 1u);
  try {
    // The promise is not returned, so the script answers at once and does not wait on a command
    // whose page is about to go.
    harness.session().execute("window.__KV_IPC__.invoke('plugin:process|restart', {}); return true;");
  } catch (const WebDriverError&) {
    // The browser may be gone before the driver has its answer.
  }
  // Two start lines in one file show both that the program began again and that it kept the
  // earlier log.
  EXPECT_TRUE(wait_until([&] { return count_of(read_file(log), "Logger initialisé") == 2; }, event_deadline, 100ms))
      << harness.environment().logs();
  const std::string text = read_file(log);
  EXPECT_NE(text.find("restarting the application"), std::string::npos) << text;
  // The new start claimed the name as the first instance, so it did not hand
  // its words over and end.
  EXPECT_TRUE(wait_until([&] { return count_of(read_file(log), "SQLite DB = ") == 2; }, event_deadline, 100ms)) << text;
}

}  // namespace
}  // namespace kal::test
