#pragma once
// Small helpers for tests that plant files in a folder and look at what is
// left there afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace kal::test {

// The names directly in `dir` (none when it cannot be read).
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

inline struct timespec an_hour_ago() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec -= 3600;
  return t;
}

// A small file at `file`, last modified an hour ago when `old`.
inline void plant(const std::filesystem::path& file, bool old = false) {
  std::ofstream(file) << "planted";
  if (old) {
    const struct timespec times[2] = {an_hour_ago(), an_hour_ago()};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  }
}

// spawn_in_own_group with the child's standard output on /dev/null.
inline pid_t spawn_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const pid_t pid = spawn_in_own_group(argv, env, actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace kal::test
