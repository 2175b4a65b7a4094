/*
 * Owns a background process through its pid, with -1 meaning there is nothing to stop. The
 * constructor redirects the standard streams and spawns the child in its own group; running and
 * stop collect it with waitpid and clear pid_, so it is reaped once. Moving hands the pid over and
 * leaves a single owner. wait_until is the general polling loop, which stop uses for its grace
 * period.
 */
#include "support/service.hpp"

#include "support/process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace kal::test {

Service::Service(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& log, int keep_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The log must be opened on 1 before 1 is copied to 2; both streams then share one descriptor in
  // append mode.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (keep_fd >= 0) {
    // dup2 onto itself clears FD_CLOEXEC in the child.
    posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
  }
  pid_ = spawn_in_own_group(argv, env, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ < 0) {
    throw std::runtime_error("cannot start " + argv.at(0));
  }
}

Service::~Service() {
  stop();
}

Service::Service(Service&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

Service& Service::operator=(Service&& other) noexcept {
  if (this != &other) {
    // The process held so far is stopped before the other's pid is taken over, or nothing would
    // own it any more.
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

bool Service::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG returns 0 while the child lives. Getting its pid back means it was just reaped, so the
  // pid must be forgotten.
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Service::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  // Clearing pid_ first makes a second stop, such as the destructor's, return at once.
  const pid_t pid = std::exchange(pid_, -1);
  kill(-pid, SIGTERM);
  bool gone = wait_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, grace);
  if (!gone) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  kill(-pid, SIGKILL);  // whatever the group left behind
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The condition is tested before the clock, so it runs at least once even with a zero timeout.
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then reads back which one it chose.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace kal::test
