// The desktop around the real window: sleep inhibition against a login1
// stand-in on the private system bus, the tray icon in the real
// status-notifier-watcher with a stand-in host, the pointer event, and the
// window state kept across a start.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>

#include "support/fake_login1.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;

// Opens a connection of its own, not GLib's shared one, so the test can own a bus name and drop it
// with the last reference. The message-bus flag performs the greeting that gives the connection
// its unique name. Returns null on failure; the caller releases the result with g_object_unref.
GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// One method call; the reply or null.
GVariant* call(GDBusConnection* bus, const std::string& dest, const std::string& path, const char* iface,
               const char* method, GVariant* params, const char* reply_type = nullptr) {
  // Blocks for up to ten seconds. Floating params are consumed by the call, so callers do not
  // release them. With a reply type, an answer of another shape also becomes null; without one, no
  // shape is checked. The error text is dropped, so callers must test for null and unref what they
  // get.
  return g_dbus_connection_call_sync(bus, dest.c_str(), path.c_str(), iface, method, params,
                                     reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
}

// Get wraps its answer in a variant inside a tuple. This unpacks both layers and returns the inner
// value, which the caller must unref. Null covers a missing object as well as a missing property,
// which the tray test uses to try a second path.
GVariant* property(GDBusConnection* bus, const std::string& dest, const std::string& path, const char* iface,
                   const char* name) {
  GVariant* reply = call(bus, dest, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", iface, name), "(v)");
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// One program serves the whole suite, since starting it is slow enough to be given 90 seconds. The
// tests therefore share its state, and the one that quits it has to stay last in the file. The
// fixtures further down start a program per test instead.
class DesktopWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An exception here is kept as text, so that SetUp can fail each test with the reason.
    try {
      harness_ = new WindowHarness([](ShellEnvironment& env) {
        auto e = env.env();
        watcher_ = new Service({"/usr/bin/status-notifier-watcher"}, e, env.root() / "watcher.log");
        login1_ = new FakeLogin1(env.system_bus().address());
      });
    } catch (const std::exception& e) {
      start_error_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    // The program goes first, while the services it talks to are still there. The tray test may
    // already have stopped the watcher, in which case the stop below is a second one.
    delete harness_;
    harness_ = nullptr;
    delete login1_;
    login1_ = nullptr;
    if (watcher_) watcher_->stop();
    delete watcher_;
    watcher_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(harness_, nullptr) << "the window did not start: " << start_error_;
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 90s)) << harness_->environment().logs();
  }
  void TearDown() override {
    // The harness is null when the start failed, and then there are no logs to print.
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
  }

  // Runs a program command through the page. The tests read an "ok" member in the reply as success
  // and take the result from it.
  Json invoke(const std::string& name, const Json& args = Json::object()) {
    return page_invoke(*harness_, name, args);
  }

  // Static because GoogleTest builds a new fixture object for each test, while the program has to
  // outlive them all.
  static inline WindowHarness* harness_ = nullptr;
  static inline Service* watcher_ = nullptr;
  static inline FakeLogin1* login1_ = nullptr;
  static inline std::string start_error_;
};

TEST_F(DesktopWindow, SleepLocksFollowThePageAndASuspendReachesIt) {
  // The listener's delay lock at start.
  ASSERT_TRUE(login1_->service().wait_for("Inhibit", 1));
  // Inhibit takes what, who, why and mode in that order, so index 3 is the mode.
  EXPECT_EQ(login1_->texts(0).at(3), "delay");
  // The number of calls so far is also the index of the next one. With only the start-up call
  // made, before is 1, the wait is for two calls, and texts(1) is the new lock.
  const std::size_t before = login1_->service().calls("Inhibit").size();
  ASSERT_TRUE(invoke("set_sleep_blocked", {{"bloquer", true}}).contains("ok"));
  ASSERT_TRUE(login1_->service().wait_for("Inhibit", before + 1));
  EXPECT_EQ(login1_->texts(before).at(3), "block");
  ASSERT_TRUE(invoke("set_sleep_blocked", {{"bloquer", false}}).contains("ok"));
  EXPECT_TRUE(login1_->released(before));

  // The listener must be in place before the signal below is sent, or the page would miss the
  // event.
  harness_->session().execute(
      "window.__kalSleep = []; window.__KV_IPC__.listen('systeme-veille', (m) => "
      "window.__kalSleep.push(m.payload));"
      "return true;");
  login1_->prepare_for_sleep(true);
  // Wants exactly one payload, so an event delivered twice also fails.
  EXPECT_TRUE(
      harness_->wait_for_script("return window.__kalSleep.length === 1 && window.__kalSleep[0] === true"));
  // Lock 0 is the delay lock from the start. Letting it go is what tells login1 that the program
  // is ready for the suspend.
  EXPECT_TRUE(login1_->released(0));
}

TEST_F(DesktopWindow, PointerCrossingsReachThePage) {
  // The page records every crossing in order, so the test can ask both whether the pointer ever
  // entered and what came last.
  harness_->session().execute(
      "window.__kalPointer = []; window.__KV_IPC__.listen('window-pointer', (m) => "
      "window.__kalPointer.push(m.payload));"
      "return true;");
  X11Display x(harness_->environment().display());
  x.pointer_move(1590, 990);  // outside the window first
  auto w = x.window_titled("Kalvestra");
  ASSERT_TRUE(w);
  const Json pos = invoke("plugin:window|outer_position");
  const Json size = invoke("plugin:window|inner_size");
  ASSERT_TRUE(pos.contains("ok") && size.contains("ok")) << pos << size;
  // The centre comes from the outer corner plus half the inner size. The frame shifts it by a few
  // pixels at most, which does not matter this far from the edges.
  const int cx = pos["ok"]["x"].get<int>() + size["ok"]["width"].get<int>() / 2;
  const int cy = pos["ok"]["y"].get<int>() + size["ok"]["height"].get<int>() / 2;
  x.pointer_move(cx, cy);
  EXPECT_TRUE(harness_->wait_for_script("return window.__kalPointer.includes(true)"));
  // A different point from the first one, so the server sees real movement out of the window.
  x.pointer_move(1599, 999);
  // The last entry must be false: an earlier false from before the pointer entered would not prove
  // that it left.
  EXPECT_TRUE(harness_->wait_for_script("return window.__kalPointer.at(-1) === false"));
}

// Last: the tray's quit ends the program.
TEST_F(DesktopWindow, TheTrayIconShowsTheWindowAndQuits) {
  const std::string address = harness_->environment().bus().address();
  GDBusConnection* bus = connect(address);
  ASSERT_NE(bus, nullptr);
  // The stand-in host.
  const char* host = "org.kde.StatusNotifierHost-kaltest";
  // The name belongs to this connection and lasts as long as it does, so bus must stay open while
  // the host is needed.
  GVariant* owned = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", g_variant_new("(su)", host, 4u), "(u)");
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);
  GVariant* registered =
      call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
           "RegisterStatusNotifierHost", g_variant_new("(s)", host));
  ASSERT_NE(registered, nullptr) << read_file(harness_->environment().root() / "watcher.log");
  g_variant_unref(registered);
  // Invoke answers through a promise, while the polled script returns at once. The global carries
  // the state between polls: undefined means ask, 'asking' means wait, and anything else is the
  // answer, which is cleared so that a false leads to a new question on the next poll.
  EXPECT_TRUE(harness_->wait_for_script(
      "if (window.__kalTray === undefined) { window.__kalTray = 'asking';"
      "  window.__KV_IPC__.invoke('plugin:tray|is_icon_shown', {}).then((v) => window.__kalTray = v); }"
      "const v = window.__kalTray; if (v !== 'asking') window.__kalTray = undefined; return v === true;"));

  // Our item in the watcher's list.
  std::string service, path, raw;
  // The item may register later than the host, so a missing property or an empty list just means
  // another poll.
  ASSERT_TRUE(wait_until([&] {
    GVariant* items = property(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                               "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
    if (!items) return false;
    gsize n = 0;
    const gchar** list = g_variant_get_strv(items, &n);
    for (gsize i = 0; i < n && service.empty(); ++i) {
      std::string item = list[i];
      raw = item;
      // An entry such as :1.42/some/path splits at the first slash into the bus name :1.42 and the
      // object path /some/path. An entry without a slash is all bus name and gets the default
      // path.
      const auto slash = item.find('/');
      service = slash == std::string::npos ? item : item.substr(0, slash);
      path = slash == std::string::npos ? "/StatusNotifierItem" : item.substr(slash);
    }
    // Only the array is freed: its strings belong to items, which is why they were copied into
    // std::string and why items is released afterwards.
    g_free(list);
    g_variant_unref(items);
    return !service.empty();
  }));
  // The watcher may list the bare bus name; the item then sits under the
  // library's own path rather than the default one.
  GVariant* title = property(bus, service, path, "org.kde.StatusNotifierItem", "Title");
  if (!title) {
    path = "/org/ayatana/NotificationItem/kalvestra";
    title = property(bus, service, path, "org.kde.StatusNotifierItem", "Title");
  }
  ASSERT_NE(title, nullptr) << raw << " → " << service << " " << path;
  EXPECT_STREQ(g_variant_get_string(title, nullptr), "Kalvestra");
  g_variant_unref(title);
  GVariant* theme = property(bus, service, path, "org.kde.StatusNotifierItem", "IconThemePath");
  GVariant* icon = property(bus, service, path, "org.kde.StatusNotifierItem", "IconName");
  // Both are needed to build the file name below, theme folder plus icon name plus .png.
  ASSERT_TRUE(theme && icon);
  const std::string png =
      std::string(g_variant_get_string(theme, nullptr)) + "/" + g_variant_get_string(icon, nullptr) + ".png";
  g_variant_unref(theme);
  g_variant_unref(icon);
  // The first eight bytes of every PNG file are this fixed signature, so a missing, empty or
  // different file fails.
  EXPECT_EQ(read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;

  // The menu: show, a separator, quit.
  GVariant* menu_path = property(bus, service, path, "org.kde.StatusNotifierItem", "Menu");
  ASSERT_NE(menu_path, nullptr);
  const std::string menu = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);
  // An empty, null-terminated list of names asks for all properties. The call below starts at the
  // root item 0, and depth -1 takes in the whole tree.
  const gchar* no_names[] = {nullptr};
  GVariant* layout = call(bus, service, menu, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii^as)", 0, -1, no_names), "(u(ia{sv}av))");
  ASSERT_NE(layout, nullptr);
  // The reply is a revision number followed by the root node. A node is its id, its properties and
  // its children, hence index 1 here and index 2 for the children.
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<std::pair<int, std::string>> entries;  // id, label or "separator"
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child is boxed in a variant and has to be unwrapped before its fields can be read.
    // Every step returns its own reference, released at the end of the loop body.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    gboolean visible = TRUE;
    g_variant_lookup(props, "visible", "b", &visible);
    // The &s format lends a pointer into props, so the text is copied into entries before props is
    // released. An item with neither the separator type nor a label is not added, and the count
    // below then shows it.
    if (g_variant_lookup(props, "type", "&s", &type) && std::string(type) == "separator")
      entries.emplace_back(id, "separator");
    else if (g_variant_lookup(props, "label", "&s", &label))
      entries.emplace_back(id, label);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].second, "Afficher Kalvestra");
  EXPECT_EQ(entries[1].second, "separator");
  EXPECT_EQ(entries[2].second, "Quitter");
  // Sends the event a tray host sends for a chosen entry. A null reply is accepted, because the
  // last use ends the program, which may be gone before it answers.
  auto click = [&](int id) {
    GVariant* r = call(bus, service, menu, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
  };

  // Show: a hidden window comes back, a minimised one is restored.
  X11Display x(harness_->environment().display());
  // The window id is looked up while the window is showing and reused for all the state checks
  // that follow.
  auto window = x.window_titled("Kalvestra");
  ASSERT_TRUE(window);
  ASSERT_TRUE(invoke("plugin:window|hide").contains("ok"));
  // Waits for the window to be really gone. Without this, the later wait for "normal" could
  // succeed on the old state before the click had any effect.
  ASSERT_TRUE(wait_until([&] { return x.wm_state(*window) != "normal"; }));
  click(entries[0].first);
  EXPECT_TRUE(wait_until([&] { return x.wm_state(*window) == "normal"; })) << x.wm_state(*window);
  ASSERT_TRUE(invoke("plugin:window|minimize").contains("ok"));
  // Asks for "iconic" itself, so this round starts from a minimised window and not a hidden one.
  ASSERT_TRUE(wait_until([&] { return x.wm_state(*window) == "iconic"; }));
  click(entries[0].first);
  EXPECT_TRUE(wait_until([&] { return x.wm_state(*window) == "normal"; })) << x.wm_state(*window);

  // The window's place and size now, written at exit by the quit.
  ASSERT_TRUE(invoke("plugin:window|set_size", {{"value", {{"Logical", {{"width", 910}, {"height", 640}}}}}})
                  .contains("ok"));
  ASSERT_TRUE(invoke("plugin:window|set_position", {{"value", {{"Logical", {{"x", 120}, {"y", 90}}}}}})
                  .contains("ok"));
  // The resize takes effect some time after the command returns. Compact mode is about to store
  // the current size, so the test first polls until the page reports 910 by 640, with the same
  // ask, wait and clear scheme as for the tray.
  ASSERT_TRUE(harness_->wait_for_script(
      "if (window.__kalSize === undefined) { window.__kalSize = 'asking';"
      "  window.__KV_IPC__.invoke('plugin:window|inner_size', {}).then((v) => window.__kalSize = v); }"
      "const v = window.__kalSize; if (v !== 'asking') window.__kalSize = undefined;"
      "return v && v.width === 910 && v.height === 640;"));
  const auto file = harness_->environment().home() / ".config/com.zembraloque.kalvestra/.window-state.json";
  // Compact mode keeps the normal window's state aside; the quit puts it
  // back over the compact one the plug-in writes at exit.
  ASSERT_TRUE(invoke("set_compact_mode", {{"active", true}}).contains("ok"));
  const std::string snapshot = read_file(file);
  // Proves that the stored state is that of the normal window; otherwise the comparison after the
  // quit would prove nothing.
  ASSERT_NE(snapshot.find("910"), std::string::npos) << snapshot;
  // Makes the live window differ from the stored one: if the exit saved what is on screen, the
  // file would hold 360 by 200 and not 910 by 640.
  ASSERT_TRUE(invoke("set_compact_window_size", {{"width", 360}, {"height", 200}}).contains("ok"));

  // Without its watcher the icon counts as hidden.
  watcher_->stop();
  EXPECT_TRUE(harness_->wait_for_script(
      "if (window.__kalTray === undefined) { window.__kalTray = 'asking';"
      "  window.__KV_IPC__.invoke('plugin:tray|is_icon_shown', {}).then((v) => window.__kalTray = v); }"
      "const v = window.__kalTray; if (v !== 'asking') window.__kalTray = undefined; return v === false;"));

  // Taken before the click, since the wait below recognises the end by the harness no longer
  // reporting this process.
  const pid_t program = harness_->program_pid();
  ASSERT_GT(program, 0);
  click(entries[2].first);
  EXPECT_TRUE(wait_until([&] { return harness_->program_pid() != program; }));
  // Byte for byte the file from before the window shrank, not merely the same numbers.
  EXPECT_EQ(read_file(file), snapshot);
  // The ordered variant keeps members as they stand in the file. The default json type would sort
  // them by name, and the comparison of member order below would fail.
  const auto state = nlohmann::ordered_json::parse(read_file(file));
  ASSERT_TRUE(state.contains("main")) << state;
  std::vector<std::string> members;
  for (auto it = state["main"].begin(); it != state["main"].end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"width", "height", "x", "y", "prev_x", "prev_y", "maximized",
                                               "visible", "decorated", "fullscreen"}));
  EXPECT_EQ(state["main"]["width"], 910);
  EXPECT_EQ(state["main"]["height"], 640);
  // Released before the restart; the connection and the host name it owns have no further use.
  g_object_unref(bus);

  // The next start opens the window as it was.
  harness_->restart();
  // The new program loads a new page, so it must be ready again before commands can be sent.
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 90s)) << harness_->environment().logs();
  const Json size = invoke("plugin:window|inner_size");
  ASSERT_TRUE(size.contains("ok")) << size;
  EXPECT_EQ(size["ok"]["width"], 910);
  EXPECT_EQ(size["ok"]["height"], 640);
}

// One program per case, started in a home the case prepares.
class DesktopStart : public ::testing::Test {
 protected:
  // Turns an exception from the harness into a test failure with its reason, then waits for the
  // page. The callback runs while the harness is being built, so it can place files and variables
  // that the program reads at start.
  void start(const std::function<void(ShellEnvironment&)>& prepare) {
    try {
      harness_ = std::make_unique<WindowHarness>(prepare);
    } catch (const std::exception& e) {
      FAIL() << "the window did not start: " << e.what();
    }
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 90s)) << harness_->environment().logs();
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    // Ends the program after its logs were printed; they are reached through the harness and would
    // be gone with it.
    harness_.reset();
  }
  Json invoke(const std::string& name, const Json& args = Json::object()) {
    return page_invoke(*harness_, name, args);
  }
  // Reads the file afresh on each call, so a polling test sees lines written since the last look.
  std::string log() const { return read_file(harness_->environment().app_data_dir() / "logs/kalvestra.log"); }
  // Takes the environment as an argument because the preparing callback needs the path before
  // harness_ is set.
  static std::filesystem::path state_file(const ShellEnvironment& env) {
    return env.home() / ".config/com.zembraloque.kalvestra/.window-state.json";
  }

  // The program's web process; -1 when none runs.
  static pid_t web_process(pid_t program) {
    // Zombies are skipped: a killed child stays in the process table until its parent collects it
    // and must not count as running.
    for (const ProcessInfo& p : child_processes(program))
      if (p.program == "WebKitWebProcess" && p.state != 'Z') return p.pid;
    return -1;
  }

  std::unique_ptr<WindowHarness> harness_;
};

// No tray library: one warning and the window opens; a saved place on no
// monitor is centred; SIGTERM runs the exit steps, which put the normal
// window back over a compact one.
TEST_F(DesktopStart, WithoutATrayAndOffEveryMonitor) {
  start([](ShellEnvironment& env) {
    // Names a file that is not there, so loading the tray library fails even on a machine that has
    // one installed.
    env.set_env_var("KALVESTRA_TRAY_LIBRARY", (env.root() / "no-such-library.so").string());
    const auto file = state_file(env);
    std::filesystem::create_directories(file.parent_path());
    // The state is written before the program starts. Its corner at 5000, 5000 lies beyond the
    // 1600 by 1000 screen, while the 800 by 600 size is usable and has to be kept.
    std::ofstream(file) << R"({"main": {"width": 800, "height": 600, "x": 5000, "y": 5000, "prev_x": 5000,)"
                           R"( "prev_y": 5000, "maximized": false, "visible": true, "decorated": false,)"
                           R"( "fullscreen": false}})";
  });
  EXPECT_NE(log().find("Pas d'icône de zone de notification"), std::string::npos);
  EXPECT_EQ(invoke("plugin:tray|is_icon_shown"), Json({{"ok", false}}));
  const Json size = invoke("plugin:window|inner_size");
  const Json pos = invoke("plugin:window|outer_position");
  ASSERT_TRUE(size.contains("ok") && pos.contains("ok")) << size << pos;
  EXPECT_EQ(size["ok"]["width"], 800);
  EXPECT_EQ(size["ok"]["height"], 600);
  // The screen is 1600 × 1000: centred, give or take the frame.
  EXPECT_NEAR(pos["ok"]["x"].get<int>(), (1600 - 800) / 2, 60) << pos;
  // Centred height gives (1000 - 600) / 2 = 200, so 140 to 260 passes; for x the middle is 400.
  // The margin absorbs the title bar and borders.
  EXPECT_NEAR(pos["ok"]["y"].get<int>(), (1000 - 600) / 2, 60) << pos;

  const auto file = state_file(harness_->environment());
  ASSERT_TRUE(invoke("set_compact_mode", {{"active", true}}).contains("ok"));
  const std::string snapshot = read_file(file);
  ASSERT_NE(snapshot.find("\"width\": 800"), std::string::npos) << snapshot;
  // As in the tray test, the live window now differs from the stored one, so an exit that saved it
  // as it is would change the file.
  ASSERT_TRUE(invoke("set_compact_window_size", {{"width", 360}, {"height", 200}}).contains("ok"));
  const pid_t program = harness_->program_pid();
  ASSERT_GT(program, 0);
  // A signal instead of the tray's quit: the same restoring steps have to run on this way out as
  // well.
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  ASSERT_TRUE(wait_until([&] { return harness_->program_pid() != program; }));
  EXPECT_EQ(read_file(file), snapshot);
}

// A web process that dies in software mode is only logged.
TEST_F(DesktopStart, AWebProcessCrashInSoftwareModeIsOnlyLogged) {
  // No preparation: the environment as it comes starts the program in software mode, which the
  // expected message confirms.
  start({});
  const pid_t program = harness_->program_pid();
  ASSERT_GT(program, 0);
  const pid_t web = web_process(program);
  ASSERT_GT(web, 0);
  // JavaScriptCore's own handler survives a SIGSEGV sent from outside;
  // SIGKILL ends the process as a crash does.
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] {
    return log().find("WebKit web process crashed while already in software mode — not restarting") !=
           std::string::npos;
  }));
  // Meaningful only after the wait above, once the program has dealt with the crash.
  EXPECT_EQ(log().find("restarting the application"), std::string::npos);
  // A restart by exec would keep the same process id, so this check shows only that the program
  // did not end; the log check above rules out the restart.
  EXPECT_EQ(harness_->program_pid(), program);
}

// After a crash in GPU mode the failure is remembered and the program starts
// again (the same process, by exec).
TEST_F(DesktopStart, AWebProcessCrashInGpuModeRestartsTheProgram) {
  start([](ShellEnvironment& env) { env.set_env_var("KALVESTRA_RENDER", "gpu"); });
  // The rest is about GPU mode, so the test stops here if the program did not take the requested
  // mode.
  ASSERT_NE(log().find("Render mode : GPU"), std::string::npos) << log();
  const pid_t program = harness_->program_pid();
  ASSERT_GT(program, 0);
  const pid_t web = web_process(program);
  ASSERT_GT(web, 0);
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] { return log().find("restarting the application") != std::string::npos; }));
  const std::string text = log();
  // Keeps the position of the crash line. The log grows at its end, so the same offset still marks
  // the crash in later readings.
  const auto crash = text.find(
      "🖥  WebKit web process crashed (GPU mode) → recording GPU failure, restarting in software mode");
  ASSERT_NE(crash, std::string::npos) << text;
  // The failure has to be handled before the restart, because exec replaces the running program
  // and nothing after it would be carried out.
  EXPECT_LT(crash, text.find("restarting the application"));
  // The new start read the remembered failure.
  EXPECT_TRUE(wait_until([&] {
    const std::string now = log();
    // The first start wrote the same two lines, so the search begins at the crash and asks for the
    // database line followed by the render mode.
    const auto again = now.find("SQLite DB", crash);
    return again != std::string::npos && now.find("Render mode", again) != std::string::npos;
  })) << log();
  const auto db = harness_->environment().app_data_dir() / "kalvestra.db";
  // Reads the setting with a separate program, so the value is known to be in the database and not
  // just in memory. The tool ends its output with a newline, hence the expected text.
  const ProcessResult value = run_process(
      {"/usr/bin/sqlite3", db.string(), "SELECT value FROM settings WHERE key = 'gpu_boot_failed'"},
      harness_->environment().env());
  EXPECT_EQ(value.out, "1\n") << value.err;
  ::kill(program, SIGTERM);
  // Waits until the process is gone or a zombie, so that it has finished before TearDown removes
  // the harness.
  wait_until([&] { return !process_info(program) || process_info(program)->state == 'Z'; });
}

// A playing track holds login1's "block" lock, a pause lets it go, and a
// suspend announced by login1 pauses the page.
class DesktopPlaying : public SoundWindowTest {
 protected:
  std::string status() { return page().execute("return window.__kvAutomation.player.player.get().status"); }
  // The index of the `n`-th "block" Inhibit (0 first), once it came.
  std::optional<std::size_t> block_call(FakeLogin1& login1, std::size_t n) {
    std::optional<std::size_t> found;
    // Recounts from the first call on each poll. The counter advances only for "block" calls,
    // since && skips it for others: with the modes delay, block, block, n = 1 gives index 2. The
    // result is the index among all calls, as texts() and released() expect, and stays empty when
    // the time runs out.
    wait_until([&] {
      std::size_t seen = 0;
      for (std::size_t i = 0; i < login1.inhibits(); ++i) {
        if (login1.texts(i).at(3) == "block" && seen++ == n) found = i;
      }
      return found.has_value();
    });
    return found;
  }
};

TEST_F(DesktopPlaying, PlayingHoldsTheLockAndASuspendPausesThePage) {
  // open_window() can fail with fatal assertions of its own, which would end only that helper; the
  // macro ends the test too.
  ASSERT_NO_FATAL_FAILURE(open_window(pulse_with_one_sink()));
  // Created after the window here, so the calls it records begin with those made from now on.
  // block_call() looks by mode and does not rely on a start-up lock.
  FakeLogin1 login1(harness_->environment().system_bus().address());
  ASSERT_TRUE(harness_->wait_for_script(playback_settled, 60s));
  const std::string path = (harness_->environment().root() / "tone.flac").string();
  // Makes a real 40-second stereo tone, the same length as the duration given to the queue below.
  const auto made = run_process({"/usr/bin/sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth",
                                 "40", "sine", "440", "vol", "0.5"},
                                {});
  ASSERT_EQ(made.status, 0) << made.err;

  // Dumping the path as JSON gives a quoted and escaped literal that can be placed straight into
  // the script.
  run("P.playback().playFromList(" + Json(path).dump() + ", [{queueId: crypto.randomUUID(), profilId: 1," +
      " position: 0, path: " + Json(path).dump() +
      ", title: 'Tone', artist: null, duration: 40, cover: null}])");
  ASSERT_TRUE(
      harness_->wait_for_script("return window.__kvAutomation.player.player.get().status === 'playing'", 60s))
      << page().execute("return [window.__kvRun, window.__kvAutomation.player.player.get()]").dump();
  const auto first = block_call(login1, 0);
  ASSERT_TRUE(first);
  // The four arguments of Inhibit: what is held, who holds it, the reason shown to the user, and
  // the mode.
  EXPECT_EQ(login1.texts(*first),
            (std::vector<std::string>{"sleep", "Kalvestra", "Lecture en cours", "block"}));

  // Pausing must release the lock itself, so that a paused player does not keep the machine awake.
  run("P.playerService.pauseFile()");
  EXPECT_TRUE(login1.released(*first));

  run("P.playerService.handleTogglePlay()");
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvAutomation.player.player.get().status === 'playing'", 60s));
  // The second "block" call: resuming takes a new lock, as the first one was given up.
  const auto second = block_call(login1, 1);
  ASSERT_TRUE(second);
  // Sent while the track is playing under the second lock, so the pause seen next comes from the
  // suspend and not from the earlier command.
  login1.prepare_for_sleep(true);
  EXPECT_TRUE(
      harness_->wait_for_script("return window.__kvAutomation.player.player.get().status === 'paused'"))
      << status();
  EXPECT_TRUE(login1.released(*second));
}

}  // namespace
}  // namespace kal::test
