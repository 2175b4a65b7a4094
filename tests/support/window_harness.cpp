/*
 * Builds a throwaway desktop and drives the program through it. ShellEnvironment starts an X
 * server, openbox and two buses, then gathers their addresses into one environment list.
 * WindowHarness copies that list, starts the driver with it and opens a session that launches the
 * program, so changes to the environment must come before the driver starts. Page checks run
 * through the session, while native file dialogs are worked with X11 key events.
 */
#include "support/window_harness.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/service.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace fs = std::filesystem;

std::string app_binary() {
#ifdef KAL_APP_BINARY
  return KAL_APP_BINARY;
#else
  return "kalvestra";
#endif
}

namespace {

// The temporary stream closes at the end of its statement, so the text is written out before the
// mode changes. The stream reports no error itself, but fs::permissions throws when the file could
// not be created.
void write_text(const fs::path& file, const std::string& text,
                fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

// A desktop entry that appends each address it is given to `record`, made the
// default handler of http, https, mailto and tel.
void install_fake_opener(const fs::path& home, const fs::path& record) {
  const fs::path script = home / ".local/bin/kal-fake-opener";
  write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n", fs::perms::owner_all);
  write_text(home / ".local/share/applications/kal-fake-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Fake opener\nExec=" + script.string() +
                 " %u\nNoDisplay=true\n"
                 "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                 "x-scheme-handler/tel;inode/directory;\n");
  // The desktop entry only declares which types it can handle; this list is what makes it their
  // default.
  std::string defaults = "[Default Applications]\n";
  for (const char* s : {"http", "https", "mailto", "tel"})
    defaults += std::string("x-scheme-handler/") + s + "=kal-fake-opener.desktop\n";
  defaults += "inode/directory=kal-fake-opener.desktop\n";
  write_text(home / ".config/mimeapps.list", defaults);
}

// True while some connection owns `name` on the bus at `address`.
bool name_has_owner(const std::string& address, const char* name) {
  // Opens a connection of its own for each query. A failed connection or call also gives false, so
  // restart() takes an unreachable bus for a free name.
  GError* error = nullptr;
  // The message-bus flag makes GIO send the Hello that a bus daemon requires before any other
  // call.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  // A gboolean is int-sized, and "(b)" writes one, so a C++ bool would not do here.
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return owned;
}

}  // namespace

ShellEnvironment::ShellEnvironment() {
  const fs::path h = home();
  for (const char* d : {".local/share", ".config", ".cache", ".local/state"}) fs::create_directories(h / d);
  const fs::path runtime = root() / "runtime";
  fs::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  install_fake_opener(h, root() / "opened-urls");
  // GTK's file chooser starts in its folder, not its recent files: a path typed into an open
  // dialog then picks the file at the first Return.
  write_text(h / ".config/glib-2.0/settings/keyfile", "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");

  // openbox needs a running display, and the list below needs the display name and both bus
  // addresses, so the servers start first.
  xvfb_ = std::make_unique<Xvfb>(root() / "xvfb.log");
  start_window_manager();
  bus_ = std::make_unique<DbusDaemon>();
  system_bus_ = std::make_unique<DbusDaemon>();

  env_ = isolated_env(h);
  set_env(env_, "XDG_STATE_HOME", (h / ".local/state").string());
  set_env(env_, "XDG_RUNTIME_DIR", runtime.string());
  set_env(env_, "DISPLAY", xvfb_->display());
  set_env(env_, "DBUS_SESSION_BUS_ADDRESS", bus_->address());
  set_env(env_, "DBUS_SYSTEM_BUS_ADDRESS", system_bus_->address());
  set_env(env_, "GDK_BACKEND", "x11");
  set_env(env_, "LIBGL_ALWAYS_SOFTWARE", "1");
  set_env(env_, "WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  set_env(env_, "NO_AT_BRIDGE", "1");
  set_env(env_, "GSETTINGS_BACKEND", "keyfile");
  set_env(env_, "GIO_USE_VFS", "local");
  set_env(env_, "GTK_USE_PORTAL", "0");
  // A sound server the test started reaches the program too.
  for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"})
    if (const char* value = std::getenv(name)) set_env(env_, name, value);
}

// Gives openbox a small environment and a home of its own, so its files stay out of the program's
// HOME.
void ShellEnvironment::start_window_manager() {
  const fs::path wm_home = root() / "wm";
  fs::create_directories(wm_home / ".config");
  const char* path = std::getenv("PATH");
  const std::vector<std::string> env{std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                     "HOME=" + wm_home.string(), "XDG_CONFIG_HOME=" + (wm_home / ".config").string(),
                                     "DISPLAY=" + xvfb_->display()};
  window_manager_ = Service({"/usr/bin/openbox", "--sm-disable"}, env, root() / "openbox.log");
  X11Display x(xvfb_->display());
  if (!wait_until([&] { return x.window_manager_running(); }, event_deadline, std::chrono::milliseconds(50))) {
    throw std::runtime_error("openbox did not come up: " + read_file(root() / "openbox.log"));
  }
}

ShellEnvironment::~ShellEnvironment() {
  // Stopped by hand so that openbox goes before the buses and while its X server still runs; the
  // temporary directory, declared first, is removed last.
  window_manager_.stop();
}

void ShellEnvironment::set_env_var(const std::string& name, const std::string& value) {
  set_env(env_, name, value);
}

fs::path ShellEnvironment::app_data_dir() const {
  return home() / ".local/share/com.zembraloque.kalvestra";
}

std::vector<std::string> ShellEnvironment::opened_urls() const {
  std::vector<std::string> urls;
  std::istringstream in(read_file(root() / "opened-urls"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) urls.push_back(line);
  return urls;
}

std::string ShellEnvironment::logs() const {
  std::string out;
  for (const fs::path& f : {root() / "webdriver.log", app_data_dir() / "logs/kalvestra.log"}) {
    out += "== " + f.string() + "\n" + read_file(f) + "\n";
  }
  return out;
}

WindowHarness::WindowHarness() : WindowHarness(std::function<void(ShellEnvironment&)>()) {}

WindowHarness::WindowHarness(const std::function<void(ShellEnvironment&)>& prepare) {
  if (prepare) prepare(env_);
  // A copy: the automation variable never enters env(), and a later set_env_var() does not reach
  // the running driver.
  auto env = env_.env();
  set_env(env, "KALVESTRA_AUTOMATION", "1");
  driver_ = std::make_unique<WebDriverServer>(env, env_.root() / "webdriver.log");
  session_ = std::make_unique<WebDriverSession>(*driver_, env_.program(), std::vector<std::string>{});
}

WindowHarness::~WindowHarness() {
  // Ending a session needs a live driver, so the session goes first.
  session_.reset();
  driver_.reset();
}

WebDriverSession& WindowHarness::session() {
  if (!session_) throw std::runtime_error("no WebDriver session");
  return *session_;
}

// The driver keeps running with the environment it was started with, but the program path is read
// again, so set_program() takes effect here. If the name is still owned at the deadline, the start
// goes ahead anyway. References obtained from session() before this call are no longer valid.
void WindowHarness::restart(const std::vector<std::string>& args) {
  session_.reset();
  // The next start must not find the old process still holding the
  // single-instance name.
  wait_until(
      [&] { return !name_has_owner(env_.bus().address(), "com.zembraloque.kalvestra.SingleInstance"); },
      event_deadline, std::chrono::milliseconds(100));
  session_ = std::make_unique<WebDriverSession>(*driver_, env_.program(), args);
}

pid_t WindowHarness::program_pid() const {
  std::error_code ec;
  // The exe link in /proc holds a resolved path, so symlinks in the program's path must be
  // resolved before comparing.
  const fs::path binary = fs::canonical(env_.program(), ec);
  for (const ProcessInfo& p : child_processes(driver_->pid())) {
    // A child that has exited but is not yet reaped is still listed, in state Z, and does not
    // count as running.
    if (fs::read_symlink(fs::path("/proc") / std::to_string(p.pid) / "exe", ec) == binary && p.state != 'Z')
      return p.pid;
  }
  return -1;
}

// Only the JSON value true counts: a script returning 1 or "yes" keeps polling. Exceptions count
// as "not yet", since the page may be loading, so a script that always throws ends as a plain
// timeout. Needs an open session.
bool WindowHarness::wait_for_script(const std::string& script, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        try {
          return session_->execute(script) == Json(true);
        } catch (const std::exception&) {
          return false;
        }
      },
      timeout, std::chrono::milliseconds(100));
}

// The ASSERT and FAIL macros return from this function only; a caller that must not go on has to
// check HasFatalFailure().
void choose_in_file_dialog(WindowHarness& harness, const std::string& title, const fs::path& path,
                           FileDialog kind) {
  using namespace std::chrono_literals;
  X11Display x11(harness.environment().display());
  std::optional<unsigned long> dialog;
  ASSERT_TRUE(
      wait_until([&] { return (dialog = x11.window_titled(title)).has_value(); }, event_deadline, 100ms))
      << harness.environment().logs();
  const auto gone = [&] { return !x11.window_titled(title).has_value(); };
  // An open dialog gets 10 s per attempt, up to 40 s in all besides the focus waits; a save dialog
  // gets one full event deadline.
  for (int attempt = 0; attempt < (kind == FileDialog::open ? 4 : 1); ++attempt) {
    // XTest keys go to whichever window has the focus, so it is claimed and confirmed before each
    // attempt.
    x11.activate(*dialog);
    ASSERT_TRUE(wait_until([&] { return x11.has_focus(*dialog); }, event_deadline, 100ms));
    if (kind == FileDialog::open) x11.key_combo({"Control_L", "l"});
    // Selects what the field already holds, so the typed path replaces a suggested name or an
    // earlier attempt.
    x11.key_combo({"Control_L", "a"});
    x11.type_text(path.string());
    x11.key_combo({"Return"});
    if (wait_until(gone, kind == FileDialog::open ? std::chrono::milliseconds(10s) : event_deadline, 100ms))
      return;
  }
  FAIL() << "the dialog " << title << " is still open";
}

}  // namespace kal::test
