#pragma once
// Child processes of the benchmarks: a peer program or a run of their own,
// started without a shell and reaped with its resource usage.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace kal::bench {

// Starts argv (argv[0] an absolute path) with `actions` applied; -1 when it
// cannot be started.
inline pid_t spawn_child(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

struct Reaped {
  bool ok = false;  // exited with status 0
  double cpu_seconds = 0;
  double peak_rss_mb = 0;
};

// Waits for `pid` to end.
inline Reaped reap_child(pid_t pid) {
  Reaped r;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  r.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

}  // namespace kal::bench
