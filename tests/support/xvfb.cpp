/*
 * Launches Xvfb with the write end of a pipe and blocks until a display number arrives on it, so a
 * constructed object already holds its display name; destruction stops the server.
 */
#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "support/deadline.hpp"

namespace kal::test {

Xvfb::Xvfb(const std::filesystem::path& log) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
  try {
    server_ = Service({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                       "-nolisten", "tcp", "-noreset"},
                      env, log, fds[1]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // With our copy open, read() could never report end of file if the server died early.
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + event_deadline;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or interrupted poll loops back, so the deadline is rechecked about every 200 ms.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  const auto nl = number.find('\n');
  if (nl == std::string::npos || nl == 0) throw std::runtime_error("Xvfb gave no display");
  // "7\n" becomes ":7".
  display_ = ":" + number.substr(0, nl);
}

Xvfb::~Xvfb() {
  server_.stop();
}

}  // namespace kal::test
