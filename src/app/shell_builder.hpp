#pragma once
// The last steps of start-up: assemble the window shell, build its context,
// build the application and hand the main thread to its event loop.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/shell/shell.hpp"

namespace kal::app {

struct ShellParts {
  std::shared_ptr<void> state;                    // moved into the shell as managed state
  platform::shell::InvokeHandler invoke;          // the command dispatcher
  platform::shell::SetupHook setup;               // runs once the main window exists
  platform::shell::RunEventHandler on_run_event;  // handed to the event loop
  std::function<void(platform::shell::App&)> on_built;  // once the application exists, before its loop
  std::vector<int> inherited_children;            // see ShellOptions
  platform::shell::WindowEventHandler on_window_event;  // moves, resizes, close requests
  std::filesystem::path window_state_file;              // see ShellOptions
  platform::shell::StateFileWriter write_state_file;
};

// Main thread only. Does not return: the process ends with the status of the
// loop's exit request, or is replaced by a new start of the program when a
// restart was asked for (the single-instance name released first). A shell that cannot be built (no display) stops the
// process with a panic, status 101.
[[noreturn]] void run_shell(ShellParts parts);

}  // namespace kal::app
