/*
 * Starts child programs with posix_spawn, collects their output through pipes and reads process
 * facts from /proc. run_process sets up the redirections, spawn_in_own_group starts the child as
 * leader of a new group, and a poll loop drains both pipes until they end or the deadline kills
 * that group. The other helpers prepare and inspect such runs: environment lists of NAME=value
 * strings, a scratch directory and whole-file reads.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kal::test {
namespace fs = std::filesystem;

std::optional<ProcessInfo> process_info(pid_t pid) {
  const fs::path dir = fs::path("/proc") / std::to_string(pid);
  std::ifstream stat_file(dir / "stat");
  std::string stat;
  if (!std::getline(stat_file, stat)) return std::nullopt;
  // "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Cutting after the last parenthesis makes the state the first token: "7 (a) b) S 1 ..." leaves
  // " S 1 ...".
  std::istringstream fields(stat.substr(close + 1));
  ProcessInfo info;
  info.pid = pid;
  fields >> info.state >> info.parent;
  std::string skipped;
  // State and parent were fields 3 and 4, so this discards 5 to 21 and leaves the start time,
  // field 22, next in the stream.
  for (int field = 5; field < 22 && fields >> skipped; ++field) {
  }
  fields >> info.start;
  if (!fields) return std::nullopt;
  std::ifstream cmdline(dir / "cmdline", std::ios::binary);
  std::string argv0;
  // Arguments in cmdline are NUL-separated, so this stops after argv[0]. An empty cmdline, as a
  // zombie has, gives an empty program name.
  std::getline(cmdline, argv0, '\0');
  info.program = fs::path(argv0).filename().string();
  return info;
}

std::vector<ProcessInfo> child_processes(pid_t parent) {
  std::vector<ProcessInfo> children;
  std::error_code ec;
  // If /proc cannot be opened, the error code makes this range empty instead of throwing.
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may exit between the listing and this read; process_info then returns nothing and
    // the entry is skipped.
    auto info = process_info(static_cast<pid_t>(std::stol(name)));
    if (info && info->parent == parent) children.push_back(std::move(*info));
  }
  return children;
}

pid_t spawn_in_own_group(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const posix_spawn_file_actions_t& actions) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id, which is what lets callers signal the whole
  // group with kill(-pid).
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args, envs;
  // The pointers borrow from argv and env, which outlive the call; posix_spawn needs both arrays
  // to end in a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envs.push_back(const_cast<char*>(e.c_str()));
  envs.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv.at(0).c_str(), &actions, &attr, args.data(), envs.data());
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          std::chrono::milliseconds timeout) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on 1 and 2 lack
  // the flag and survive exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = spawn_in_own_group(argv, env, actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or its reads would never reach end of file after the
  // child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = "spawn failed";
    return result;
  }

  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      // poll ignores a negative fd and reports no events for it, so a finished stream marked -1
      // stays quiet while the other is still read.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit code passes through unchanged; death by SIGKILL (9) gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void set_env(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // Removing first keeps a single entry per name, whatever the list held before.
  unset_env(env, name);
  env.push_back(name + "=" + value);
}

void unset_env(std::vector<std::string>& env, const std::string& name) {
  // The "=" in the prefix keeps similar names apart: unsetting HOME leaves HOMEDIR=x in place.
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
}

std::vector<std::string> isolated_env(const fs::path& home) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  // PATH is the one value taken from the calling process; the rest is fixed or derived from home.
  env.push_back(std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"));
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  env.push_back("LANG=C.UTF-8");
  env.push_back("TZ=UTC");
  return env;
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so the template has to be a writable string.
  std::string tmpl = (fs::temp_directory_path() / "kal-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error-code overload reports a failed removal through ec, which is ignored here, as a
  // destructor should not throw.
  fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as "", so callers can poll a log before it exists.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kal::test
