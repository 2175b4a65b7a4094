/*
 * Covers both sides of a second launch. The later process sends its arguments and folder to the
 * first over D-Bus and exits. The first one receives them in a callback, moves to a worker thread,
 * and there quits, passes commands to the page or raises its window. Each step of the raising is
 * reported on the error stream.
 */
#include "app/single_instance.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "core/launch_args/launch_args.hpp"
#include "platform/dbus/single_instance.hpp"
#include "platform/process/exit.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window.hpp"

namespace kal::app {
namespace {

using platform::process::write_stderr;

std::string yes_no(bool value) { return value ? "true" : "false"; }

void report(const char* ok, const char* err, const Result<void>& r) {
  write_stderr(r ? std::string(ok) + "\n" : std::string(err) + r.error() + "\n");
}

void bring_to_front(platform::shell::App& app) {
  std::vector<platform::shell::Window*> windows{&app.main_window()};
  write_stderr("   Windows trouvées : " + std::to_string(windows.size()) + "\n");
  for (platform::shell::Window* window : windows) {
    // A state that cannot be read counts as false: the window is then not unminimised, but it is
    // shown, since it passes for hidden.
    const bool minimized = window->is_minimized().value_or(false);
    const bool visible = window->is_visible().value_or(false);
    write_stderr("   → '" + window->label() + "': minimized=" + yes_no(minimized) + ", visible=" +
                 yes_no(visible) + "\n");
    if (minimized) report("   ✓ unminimize OK", "   ✗ unminimize ERR: ", window->unminimize());
    if (!visible) report("   ✓ show OK", "   ✗ show ERR: ", window->show());
    (void)window->set_always_on_top(true);
    // The window is held above the others during this pause and the focus call, then released. The
    // wait blocks its thread for 100 ms, which is one reason the forwarded launch is handled on a
    // worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    report("   ✓ set_focus OK", "   ✗ set_focus ERR: ", window->set_focus());
    (void)window->set_always_on_top(false);
    (void)window->request_user_attention();
  }
}

std::string current_dir() {
  // A path that does not fit in 4096 bytes with its closing zero makes getcwd fail, and the result
  // is then empty. Otherwise the buffer is cut at that zero: /home/a leaves 7 characters.
  std::string dir(4096, '\0');
  if (!::getcwd(dir.data(), dir.size())) return {};
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  return dir;
}

}  // namespace

void focus_existing_window(platform::shell::App& app, const std::vector<std::string>& args,
                           const std::string& cwd) {
  (void)cwd;
  write_stderr("📌 Single-instance callback fired\n");
  const core::launch_args::CommandList commands = core::launch_args::parse(args);
  // Quit is looked for before anything else, so it wins wherever it stands in the list, and no
  // other command of that launch is carried out.
  if (std::find(commands.begin(), commands.end(), "quit") != commands.end()) {
    app.exit(0);
    return;
  }
  bool show = false;
  bool others = false;
  for (std::string_view command : commands) {
    if (command == "show") {
      show = true;
      continue;
    }
    others = true;
    // The added quotes make the payload a JSON string, so the page receives the command as text.
    app.emit("cli-command", "\"" + std::string(command) + "\"");
  }
  // A launch without commands raises the window, and so does "show", alone or with others. A
  // launch with only other commands leaves the window as it is.
  if (!others || show) bring_to_front(app);
}

void serve_launch_forwarding(platform::shell::App& app) {
  platform::shell::App* handle = &app;
  platform::dbus::serve_single_instance(
      platform::dbus::single_instance_name(), [handle](std::vector<std::string> args, std::string cwd) {
        // The callback returns at once and the worker owns the arguments, which were moved into
        // it. The application is held by plain pointer, so it must outlive the service.
        platform::runtime::spawn_blocking([handle, args = std::move(args), cwd = std::move(cwd)] {
          focus_existing_window(*handle, args, cwd);
        });
      });
}

void hand_over_and_exit(const std::vector<std::string>& args) {
  platform::dbus::forward_to_first(platform::dbus::single_instance_name(), args, current_dir());
  platform::process::exit_process(0);
}

}  // namespace kal::app
