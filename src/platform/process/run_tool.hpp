#pragma once
// Running a system tool as a child process: an absolute path, an argument
// vector (no shell), standard input from /dev/null, standard output captured,
// standard error dropped or captured on request, and a deadline after which
// the child is killed.
#include <chrono>
#include <string>
#include <vector>

namespace kal::platform::process {

struct ToolResult {
  bool started = false;     // false: the program could not be run at all
  int spawn_errno = 0;      // why, when not started
  bool exited = false;      // ended by itself with `exit_code`
  int exit_code = -1;       // when `exited`
  int signal = 0;           // the signal that ended it, when not `exited`
  bool timed_out = false;   // killed at the deadline
  std::string out;          // standard output, at most `max_output` bytes
  std::string err;          // standard error when captured, at most `max_output` bytes
};

inline constexpr std::size_t max_tool_output = 1 << 20;

struct ToolOptions {
  std::chrono::milliseconds timeout{5000};
  std::size_t max_output = max_tool_output;
  bool capture_stderr = false;
};

// Blocking, any thread. argv[0] must be an absolute path; a relative one is
// refused (not started, EINVAL). The child and its process group are killed
// with SIGKILL at the deadline and reaped before returning.
ToolResult run_tool(const std::vector<std::string>& argv, const ToolOptions& options);

inline ToolResult run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                           std::size_t max_output = max_tool_output) {
  return run_tool(argv, ToolOptions{timeout, max_output, false});
}

}  // namespace kal::platform::process
