#pragma once
// Child processes for tests: run a program with a given environment, capture
// its output, kill it at a deadline.
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/deadline.hpp"

namespace kal::test {

struct ProcessResult {
  int status = -1;         // exit status, or 128 + signal
  bool timed_out = false;  // killed at the deadline
  std::string out;
  std::string err;
};

// Starts argv[0] with `env`, in a process group of its own (so a deadline can
// kill the whole tree), after `actions`. Returns the pid, or -1.
pid_t spawn_in_own_group(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const posix_spawn_file_actions_t& actions);

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          std::chrono::milliseconds timeout = event_deadline);

// A minimal environment rooted in `home`: PATH, HOME, XDG_* under it, LANG=C.UTF-8.
std::vector<std::string> isolated_env(const std::filesystem::path& home);

// Replaces or adds NAME=value in an environment list.
void set_env(std::vector<std::string>& env, const std::string& name, const std::string& value);
void unset_env(std::vector<std::string>& env, const std::string& name);

// One process as /proc shows it.
struct ProcessInfo {
  pid_t pid = -1;
  pid_t parent = -1;
  char state = '?';                 // 'R', 'S', 'Z', ...
  unsigned long long start = 0;     // start time in clock ticks after boot: tells a reused pid apart
  std::string program;              // the file name of argv[0]
};

// The process `pid` now, or nothing when it does not exist.
std::optional<ProcessInfo> process_info(pid_t pid);
// The processes whose parent is `parent`.
std::vector<ProcessInfo> child_processes(pid_t parent);

// A temporary directory removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);

}  // namespace kal::test
