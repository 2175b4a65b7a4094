/*
 * Replaces the running program with a fresh start of itself, using what /proc says about the
 * process. exec_self() gathers the path and arguments first, then flushes stdio, marks descriptors
 * and calls execv. The process id stays the same, so children of the old program remain children
 * of the new one, and own_children() can find them.
 */
#include "platform/process/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace kal::platform::process {

std::string own_executable() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
  // counts as unknown.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  constexpr std::string_view deleted = " (deleted)";
  // The mark is removed only if no executable has that literal name: "/opt/app (deleted)" becomes
  // "/opt/app", unless a file is really called that.
  if (path.ends_with(deleted) && ::access(path.c_str(), X_OK) != 0) path.resize(path.size() - deleted.size());
  return path;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    // Each argument ends with a NUL. An empty one shows as two NULs in a row and is kept, so
    // positions do not shift.
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

std::vector<int> own_children() {
  std::vector<int> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    int pid = 0;
    const std::string_view name(entry->d_name);
    // Only names made up wholly of digits are processes; "self" or "meminfo" is skipped.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) continue;
    std::ifstream in("/proc/" + std::string(name) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    // For "42 (a b) S 17 1" the last parenthesis is at 7, so the search from 10 finds the space
    // after the state, and the text up to the next space is "17", the parent.
    if (close == std::string::npos || close + 3 >= stat.size()) continue;
    const auto parent_start = stat.find(' ', close + 3);
    if (parent_start == std::string::npos) continue;
    const auto parent_end = stat.find(' ', parent_start + 1);
    if (stat.substr(parent_start + 1, parent_end - parent_start - 1) == self) children.push_back(pid);
  }
  ::closedir(proc);
  return children;
}

void close_on_exec_from(int first) {
#ifdef CLOSE_RANGE_CLOEXEC
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  // Older kernels: one descriptor at a time, as /proc lists them.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  // The descriptor that reads the listing appears in it too; it is skipped, as closedir closes it.
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    int fd = -1;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (ec != std::errc() || end != name.data() + name.size() || fd < first || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    // Marked, not closed: if execv fails, the process still has its descriptors.
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

void exec_self() {
  const std::string exe = own_executable();
  std::vector<std::string> args = own_arguments();
  if (exe.empty()) return;
  if (args.empty()) args.push_back(exe);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A successful exec discards the stdio buffers, so pending output has to go out first.
  std::fflush(nullptr);
  close_on_exec_from(3);
  ::execv(exe.c_str(), argv.data());
}

}  // namespace kal::platform::process
