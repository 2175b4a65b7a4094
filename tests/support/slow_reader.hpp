#pragma once
// A TCP client on 127.0.0.1 that reads a response slowly through a small
// receive buffer, as a renderer at playback pace does: a server that stops
// shows through it at once, without megabytes queued on our side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/deadline.hpp"

namespace kal::test {

class SlowReader {
 public:
  explicit SlowReader(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval wait{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SlowReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool request(const std::string& bytes) {
    return fd_ >= 0 &&
           ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // One read of up to 1 KiB; 0 at the end or on an error.
  std::size_t read_some() {
    char buf[1024];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    total_ += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
  }
  // Reads until the peer closes or resets; false when it still sends at the deadline.
  bool read_to_end() {
    const auto until = std::chrono::steady_clock::now() + event_deadline;
    char buf[65536];
    while (std::chrono::steady_clock::now() < until) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
      if (n > 0) total_ += static_cast<std::size_t>(n);
    }
    return false;
  }
  std::size_t total() const { return total_; }

 private:
  int fd_ = -1;
  std::size_t total_ = 0;
};

}  // namespace kal::test
