#pragma once
// The real window under test: a private X server with a small window
// manager (openbox: without one, maximising, minimising, full screen, keeping
// above and move drags do nothing), a private session bus, a temporary HOME
// with its XDG dirs, WebKitWebDriver, and a session whose browser is our
// binary started with automation allowed.
//
// Environment of the program: GDK_BACKEND=x11, LIBGL_ALWAYS_SOFTWARE=1,
// WEBKIT_DISABLE_DMABUF_RENDERER=1, NO_AT_BRIDGE=1, GSETTINGS_BACKEND=keyfile (a file
// in the temporary HOME; the file chooser starts in its folder),
// GIO_USE_VFS=local, GTK_USE_PORTAL=0, a 0700 XDG_RUNTIME_DIR. http(s)/
// mailto/tel addresses and folders handed to the desktop's opener land in a
// fake handler that records them.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/dbus_daemon.hpp"
#include "support/deadline.hpp"
#include "support/process.hpp"
#include "support/webdriver.hpp"
#include "support/xvfb.hpp"

namespace kal::test {

// Path of the program under test (the build's kalvestra binary).
std::string app_binary();

// The page is loaded, its start-up screen gone and the application frame
// shown, with the automation object in place.
inline constexpr const char* frame_ready =
    "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
    " document.getElementById('demarrage') === null && !!window.__kvAutomation &&"
    " !!document.querySelector('[data-frame]')";

// The page is loaded and its start-up has stopped any playback (the player
// step's "stop_play" answered): a playback a test starts now is not cut.
inline constexpr const char* playback_settled =
    "return document.readyState === 'complete' && !!window.__KV_IPC__ && !!window.__kvCallJournal &&"
    " window.__kvCallJournal.some((e) => e.name === 'stop_play' && e.outcome !== 'pending')";

class ShellEnvironment {
 public:
  ShellEnvironment();  // throws when Xvfb or the bus do not come up
  ~ShellEnvironment();
  ShellEnvironment(const ShellEnvironment&) = delete;
  ShellEnvironment& operator=(const ShellEnvironment&) = delete;

  const std::filesystem::path& root() const { return root_.path(); }  // holds home/ and logs
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path app_data_dir() const;  // home/.local/share/com.zembraloque.kalvestra

  // The program's environment; start-up tests spawn the binary with it.
  const std::vector<std::string>& env() const { return env_; }
  // Adds or replaces one variable of it (before the program starts).
  void set_env_var(const std::string& name, const std::string& value);
  // The program the sessions start: the build's binary unless a test gave
  // another file (before the program starts).
  const std::string& program() const { return program_; }
  void set_program(std::string file) { program_ = std::move(file); }
  // Addresses the fake opener received, in order.
  std::vector<std::string> opened_urls() const;
  // The X display, ":N".
  const std::string& display() const { return xvfb_->display(); }
  // The program's log file and the services' output, for failure messages.
  std::string logs() const;

  DbusDaemon& bus() { return *bus_; }
  // A second private daemon, the program's DBUS_SYSTEM_BUS_ADDRESS (stand-ins
  // of login1 go there).
  DbusDaemon& system_bus() { return *system_bus_; }

 private:
  void start_window_manager();  // openbox, once it has announced itself
  TempDir root_;
  std::unique_ptr<Xvfb> xvfb_;
  Service window_manager_;
  std::unique_ptr<DbusDaemon> bus_;
  std::unique_ptr<DbusDaemon> system_bus_;
  std::vector<std::string> env_;
  std::string program_ = app_binary();
};

class WindowHarness {
 public:
  WindowHarness();  // environment, driver and a first session
  // The same, with `prepare` run on the environment before the program first
  // starts (a database or covers put in its data folder).
  explicit WindowHarness(const std::function<void(ShellEnvironment&)>& prepare);
  ~WindowHarness();

  ShellEnvironment& environment() { return env_; }
  WebDriverSession& session();  // throws when no session is open

  // Ends the session (the driver closes the program) and starts a new one
  // with the same HOME, the program given `args`.
  void restart(const std::vector<std::string>& args = {});

  // The program the session started (a child of the driver); -1 when none is
  // running.
  pid_t program_pid() const;

  // Polls a script until it returns true, at most `timeout`.
  bool wait_for_script(const std::string& script, std::chrono::milliseconds timeout = event_deadline);

 private:
  ShellEnvironment env_;
  std::unique_ptr<WebDriverServer> driver_;
  std::unique_ptr<WebDriverSession> session_;
};

// A GTK file chooser of the program: `open` types the path into the location
// (Ctrl+L), `save` into the name field.
enum class FileDialog { open, save };

// Picks `path` in the program's file dialog titled `title`, waiting for it to
// show: the whole path typed through XTest, then Return. The open dialog may
// start on its recent files, where a typed path only leaves that list, so it
// is typed again, four times at most, until the dialog goes; the save dialog
// gets it once. A fatal failure when the dialog stays.
void choose_in_file_dialog(WindowHarness& harness, const std::string& title,
                           const std::filesystem::path& path, FileDialog kind = FileDialog::open);

// A test suite sharing one program (starting WebKit costs seconds): a suite
// whose program did not start fails each test with the reason, and a failing
// test prints the program's logs.
template <class Suite>
class SharedWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      harness_ = new WindowHarness();
    } catch (const std::exception& e) {
      start_error_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(harness_, nullptr) << "the window did not start: " << start_error_; }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
  }

  static inline WindowHarness* harness_ = nullptr;
  static inline std::string start_error_;
};

}  // namespace kal::test
