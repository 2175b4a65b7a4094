/*
 * Runs an external program to its end or to a deadline and collects its output. run_tool() sets up
 * the pipes, spawns the tool in its own process group, reads until its outputs close, then waits
 * for its exit. One deadline covers reading and waiting; passing it kills the group. Failures
 * before the tool starts are reported through spawn_errno, with started left unset.
 */
#include "platform/process/run_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace kal::platform::process {
namespace {

void note_status(int status, ToolResult& result) {
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

void reap(pid_t pid, ToolResult& result) {
  int status = 0;
  // Blocks until the child is gone, so it is called only after a kill.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  note_status(status, result);
}

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

void append_bounded(std::string& to, const char* data, std::size_t size, std::size_t cap) {
  // Taking the smaller value first keeps the unsigned subtraction from wrapping. With a cap of 100
  // and 90 bytes held, a read of 4096 adds 10 and the rest is dropped.
  const std::size_t room = cap - std::min(cap, to.size());
  to.append(data, std::min(room, size));
}

}  // namespace

ToolResult run_tool(const std::vector<std::string>& argv, const ToolOptions& options) {
  ToolResult result;
  // posix_spawn does not search PATH, and a relative name would depend on the current directory,
  // so an absolute path is required.
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    result.spawn_errno = EINVAL;
    return result;
  }

  int out[2];
  int err[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of other programs started meanwhile. The dup2 copies
  // made in the child lack the flag and stay open as its outputs.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    result.spawn_errno = errno;
    return result;
  }
  if (options.capture_stderr && ::pipe2(err, O_CLOEXEC) != 0) {
    result.spawn_errno = errno;
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (options.capture_stderr)
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group, so that the deadline kills what the tool started too;
  // default signal handling and an empty mask whatever the parent set.
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2})
    sigaddset(&reset, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose id is the child's own pid, which is why kill_group() can
  // signal -pid.
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  // posix_spawn returns the error number itself instead of setting errno. The parent's write ends
  // are already closed by now; left open, they would keep the reads below from ever seeing the end
  // of output.
  if (rc != 0) {
    result.spawn_errno = rc;
    ::close(out[0]);
    if (err[0] >= 0) ::close(err[0]);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // Without stderr capture the second entry has descriptor -1, which poll ignores.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = err[0] >= 0 ? 2 : 1;
  while (open_fds > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is cut to whole milliseconds, so less than one left counts as expired.
    if (left.count() <= 0) {
      result.timed_out = true;
      kill_group(pid);
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n <= 0) continue;  // EINTR or the deadline
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {  // end of this output
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      // Output beyond the cap is still read and thrown away, or the tool would block on a full
      // pipe.
      append_bounded(*sinks[i], buf, static_cast<std::size_t>(got), options.max_output);
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  if (!result.timed_out) {
    // The outputs are closed; the child normally ends at once. Bound the wait
    // all the same: a tool that closed its outputs and lingers is killed.
    for (;;) {
      int status = 0;
      // WNOHANG returns 0 while the child still runs, so the loop can check the deadline between
      // tries.
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        note_status(status, result);
        return result;
      }
      if (done < 0 && errno != EINTR) return result;
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timed_out = true;
        kill_group(pid);
        break;
      }
      ::usleep(2000);
    }
  }
  // Both timeouts arrive here after kill_group(); collecting the child leaves no zombie behind.
  reap(pid, result);
  // The tool may have ended by itself just before the kill, in which case note_status() set this
  // to true. A timed-out run never counts as exited.
  result.exited = false;  // killed
  return result;
}

}  // namespace kal::platform::process
