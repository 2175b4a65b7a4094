#pragma once
// The hand-over between two starts of the program: a second start forwards
// its command line to the first and ends; the first acts on the launch words.
#include <string>
#include <vector>

namespace kal::platform::shell {
class App;
}

namespace kal::app {

// The first instance's answer to one forwarded start. "quit" ends the
// application with status 0; other commands but "show" go to the page as
// "cli-command" events; the windows come to the front when only "show" (or
// nothing) was given, or "show" besides other commands. Writes its trace to
// standard error. Blocking (window round trips, a 100 ms pause): run it off
// the main thread.
void focus_existing_window(platform::shell::App& app, const std::vector<std::string>& args,
                           const std::string& cwd);

// First instance: serves the forwarded starts on the claimed name. Main
// thread, before the loop runs; each call runs focus_existing_window on the
// blocking pool. Does nothing when the name is not ours.
void serve_launch_forwarding(platform::shell::App& app);

// Second instance: hands `args` (program path first) and the working
// directory to the first instance, then ends the process with status 0.
[[noreturn]] void hand_over_and_exit(const std::vector<std::string>& args);

}  // namespace kal::app
