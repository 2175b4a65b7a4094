// The real binary twice on one private session bus: the second start hands
// its launch words to the first, which sends them to the page as
// "cli-command" events, comes to the front, or quits.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both serves_hand_over() and the last test of this file use this name: one calls whoever owns it,
// the other claims it. It has to equal the name the binary takes, or the first finds nobody and
// the second blocks nothing.
constexpr const char* bus_name = "com.zembraloque.kalvestra.SingleInstance";
constexpr const char* object_path = "/com/zembraloque/kalvestra/SingleInstance";

// True once the first instance serves the hand-over interface.
bool serves_hand_over(const std::string& address) {
  // One error pointer serves both GLib calls. GLib wants it null when a call begins, which holds
  // here because the second call runs only if the first one succeeded.
  GError* error = nullptr;
  // MESSAGE_BUS_CONNECTION makes GLib register with the bus, without which calls to a bus name
  // would not be routed. The connection is private to this function, so the repeated polling in
  // the quit test leaves none open.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Asking must not start anything, hence NO_AUTO_START. While nobody owns the name the call
  // fails, reply stays null and the function answers false, so it can be polled.
  GVariant* reply = g_dbus_connection_call_sync(bus, bus_name, object_path, "org.freedesktop.DBus.Introspectable",
                                                "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
  bool serving = false;
  if (reply) {
    // "&s" lends a pointer into reply instead of copying the text, so the search has to be
    // finished before the unref below.
    const gchar* xml = nullptr;
    g_variant_get(reply, "(&s)", &xml);
    serving = xml && std::string(xml).find("org.SingleInstance.DBus") != std::string::npos;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return serving;
}

// The first instance started by the test itself, so that its exit status
// and its standard error can be read.
class FirstInstance {
 public:
  // argv[0] is used as the path itself, with no PATH search, so argv must not be empty and must
  // begin with the full path of the program.
  FirstInstance(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& err)
      : err_(err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error goes to a file and not to a pipe: the process can never block on an unread
    // pipe, and err() can read what was written so far while it still runs.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With group 0 the child leads a new process group whose number is its own pid. The destructor
    // depends on this when it signals -pid_.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // The arrays only borrow the strings of argv and env, which outlive the call, and each ends
    // with the null pointer that posix_spawn requires.
    std::vector<char*> args, envs;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno. On failure pid_ is set back to
    // -1, which makes started() false and the destructor do nothing.
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attr, args.data(), envs.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // Once status_ is set the process has been reaped and its pid may belong to another one, so it
  // is signalled only while no status is known. The negative pid reaches the whole group; waitpid
  // then reaps the child itself.
  ~FirstInstance() {
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit status once the process has ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    // Polls every 50 ms and returns an empty optional if time runs out. A further call after the
    // end returns the stored status at once, since status_ keeps its value.
    wait_until(
        [&] {
          int status = 0;
          // WNOHANG gives 0 while the process runs, so status_ stays empty. A normal exit gives
          // its own code, a signal 128 plus its number: SIGKILL, 9, is reported as 137 and cannot
          // pass for a clean 0.
          if (waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return status_.has_value();
        },
        timeout, 50ms);
    return status_;
  }
  std::string err() const { return read_file(err_); }

 private:
  fs::path err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

TEST(SingleInstance, WordsReachThePageAsEvents) {
  WindowHarness harness;
  WebDriverSession& page = harness.session();
  ASSERT_TRUE(harness.wait_for_script("return document.readyState === 'complete' && !!window.__KV_IPC__"))
      << harness.environment().logs();
  // This start had no launch words.
  EXPECT_EQ(page.execute_async("const done = arguments[arguments.length - 1];"
                               "window.__KV_IPC__.invoke('take_launch_commands', {}).then(done, (e) => done(e));"),
            Json::array());
  // The array is never emptied, so every later expectation is the whole sequence so far. That also
  // exposes an event that came too early or twice.
  page.execute(
      "window.__kvCli = []; window.__KV_IPC__.listen('cli-command', (e) => window.__kvCli.push(e.payload));");
  const auto& env = harness.environment().env();
  // The words are taken by value because the binary's path is put in front of them as argv[0]. The
  // harness's own environment leads each start to the same bus and so to the running window.
  auto second = [&](std::vector<std::string> words) {
    words.insert(words.begin(), app_binary());
    const ProcessResult r = run_process(words, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  };
  // The comparison is on the exact text of JSON.stringify, so the expected text has no spaces, and
  // no single quote because it is pasted between single quotes.
  auto events_are = [&](const std::string& expected_json) {
    return harness.wait_for_script("return JSON.stringify(window.__kvCli) === '" + expected_json + "'");
  };

  second({"--next"});
  EXPECT_TRUE(events_are(R"(["next"])")) << page.execute("return window.__kvCli").dump();
  // Three words add a single event: "--show" produces none, and "-PLAY" adds no second "play".
  second({"--play", "--show", "-PLAY"});
  EXPECT_TRUE(events_are(R"(["next","play"])")) << page.execute("return window.__kvCli").dump();
  // These two starts must add no event, and an absence cannot be waited for. The check after the
  // next start covers them: anything they sent would stand before "stop" and break the exact
  // match.
  second({"--show", "--show"});
  second({});
  // Only "/STOP" counts, and arrives in lower case; the bare "play" and the unknown option are
  // dropped. A word that does produce an event gives the wait below something to end on.
  second({"play", "--unknown", "/STOP"});
  EXPECT_TRUE(events_are(R"(["next","play","stop"])")) << page.execute("return window.__kvCli").dump();
  // The second start wrote nothing into the first's log.
  EXPECT_EQ(harness.environment().logs().find("Commandes de lancement"), std::string::npos);
}

// invoke() through the real bridge: {"ok": value} or {"err": text}.
Json invoke(WebDriverSession& page, const std::string& name, const Json& args) {
  // Both outcomes of the promise end the script, so a rejected command can be checked as {"err":
  // ...} and does not run into a timeout. Name and arguments travel as script arguments and need
  // no quoting; a command without a result gives {"ok": null}.
  return page.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then((v) => done({ok: v}), (e) => done({err: e}));",
      Json::array({name, args}));
}

TEST(PlatformCommands, ThroughTheRealWindow) {
  WindowHarness harness;
  WebDriverSession& page = harness.session();
  ASSERT_TRUE(harness.wait_for_script("return document.readyState === 'complete' && !!window.__KV_IPC__"))
      << harness.environment().logs();
  const Json features = invoke(page, "get_platform_features", Json::object());
  EXPECT_EQ(features["ok"]["flatpak"], false) << features.dump();
  const Json light = invoke(page, "get_light_effects_auto", Json::object());
  ASSERT_TRUE(light.contains("ok")) << light.dump();
  // The two fields must agree whatever the machine: light is true exactly when a reason is given,
  // false when the reason is null.
  EXPECT_EQ(light["ok"]["light"], !light["ok"]["reason"].is_null());
  const Json report = invoke(page, "get_render_mode", Json::object());
  ASSERT_TRUE(report.contains("ok")) << report.dump();
  EXPECT_EQ(report["ok"]["mode"], "auto");
  EXPECT_EQ(invoke(page, "notify_ui_ready", Json::object()), Json({{"ok", nullptr}}));

  // The compact size: minimum size and size, then the request removed.
  EXPECT_EQ(invoke(page, "set_compact_window_size", {{"width", 360}, {"height", 640}}), Json({{"ok", nullptr}}));
  // The size is polled because the window may reach it only after the command has answered.
  EXPECT_TRUE(harness.wait_for_script("return window.innerWidth === 360 && window.innerHeight === 640"))
      << page.execute("return [window.innerWidth, window.innerHeight]").dump();
  EXPECT_EQ(invoke(page, "set_compact_window_size", {{"width", 360}}), Json({{"ok", nullptr}}));
  // A fractional width is refused with an error, as is the string given for a boolean further
  // down; neither is rounded or converted.
  EXPECT_TRUE(invoke(page, "set_compact_window_size", {{"width", 1.5}}).contains("err"));
  EXPECT_EQ(invoke(page, "set_compact_mode", {{"active", true}}), Json({{"ok", nullptr}}));
  EXPECT_EQ(invoke(page, "set_compact_mode", {{"active", false}}), Json({{"ok", nullptr}}));
  EXPECT_TRUE(invoke(page, "set_compact_mode", {{"active", "yes"}}).contains("err"));
}

TEST(SingleInstance, QuitEndsTheFirstWithStatusZero) {
  ShellEnvironment shell;
  const fs::path err = shell.root() / "first.err";
  FirstInstance first({app_binary(), "--play"}, shell.env(), err);
  ASSERT_TRUE(first.started());
  // Waiting for the process alone would not do: only when the interface answers can another start
  // hand its words over.
  ASSERT_TRUE(wait_until([&] { return serves_hand_over(shell.bus().address()); }, event_deadline, 100ms))
      << first.err() << shell.logs();
  // The log is read once, without polling, so this relies on the launch words being logged before
  // the hand-over interface is served.
  const std::string log = read_file(shell.app_data_dir() / "logs/kalvestra.log");
  EXPECT_NE(log.find("[INFO] ⌨️  Commandes de lancement : [\"play\"]\n"), std::string::npos) << log;

  // A second start without words brings the window to the front.
  ProcessResult r = run_process({app_binary()}, shell.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(wait_until([&] { return first.err().find("   ✓ set_focus OK\n") != std::string::npos; }))
      << first.err();
  // The copy is taken after the set_focus line has appeared, so the earlier lines of the same
  // callback are already in it.
  const std::string trace = first.err();
  EXPECT_NE(trace.find("📌 Single-instance callback fired\n   Windows trouvées : 1\n   → 'main': minimized=false, "
                       "visible=true\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("✗"), std::string::npos) << trace;

  r = run_process({app_binary(), "--quit", "--play"}, shell.env());
  EXPECT_EQ(r.status, 0) << r.err;
  // An empty optional after the deadline and a signal's 128 plus number both differ from 0, so
  // only a normal exit in time passes.
  EXPECT_EQ(first.wait(event_deadline), std::optional<int>(0)) << first.err();

  // The name is free again: the next start is a first instance.
  auto env = shell.env();
  // The variable makes this start end by itself, since run_process waits for the end. Its words in
  // the log show the role: a start that hands over writes none there.
  set_env(env, "KALVESTRA_EXIT_AFTER_STARTUP", "1");
  r = run_process({app_binary(), "--next"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(shell.app_data_dir() / "logs/kalvestra.log").find("[\"next\"]"), std::string::npos);
}

TEST(SingleInstance, ASecondStartWithoutAServingFirstStillEndsWithZero) {
  ShellEnvironment shell;
  // The name is held by a process that serves nothing: the forwarding call
  // fails and is ignored.
  GError* error = nullptr;
  // The bus drops a name when its owner's connection closes, so the holder stays referenced until
  // the second start has ended.
  GDBusConnection* holder = g_dbus_connection_new_for_address_sync(
      shell.bus().address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(holder, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(holder, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", bus_name, 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  const ProcessResult r = run_process({app_binary(), "--quit"}, shell.env());
  EXPECT_EQ(r.status, 0) << r.err;
  // The data folder is fresh, so a missing logs folder shows that this start ended without setting
  // up a log of its own.
  EXPECT_FALSE(fs::exists(shell.app_data_dir() / "logs"));
  g_object_unref(holder);
}

}  // namespace
}  // namespace kal::test
