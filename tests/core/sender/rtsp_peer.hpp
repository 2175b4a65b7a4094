/*
 * Listens on a loopback port and serves connections one after another on a single thread, which
 * cuts the byte stream into requests, records each one and then sends what the script returns.
 * Recording comes before the script runs, so a test can see a request arrive while a Gate still
 * holds its answer. The recorded requests and the closed flag pass to the test thread under one
 * mutex, with a condition variable to signal changes. A script that blocks also stops the reading
 * of further requests.
 */
#pragma once
// A scripted RTSP receiver on loopback: it records every request as bytes
// and answers each through the test's function, which may hold an answer
// back, send several, or none.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.hpp"

namespace kal::test {

class RtspPeer {
 public:
  // Answers request `index` (0-based) whose bytes are `request`; the text
  // returned is written back as is.
  using Script = std::function<std::string(const std::string& request, int index)>;

  explicit RtspPeer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // The port stays zero, so the system picks a free one; getsockname below reads back which.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener_, 4);
    socklen_t size = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    // Started last, once the listener and port are set, because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~RtspPeer() {
    // The flag is set before the join, as both loops test it. The listener is closed only after
    // the thread has ended, so the thread never polls a closed descriptor.
    stop_.store(true);
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits until `count` requests arrived.
  bool wait_requests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // True at once if enough requests are already there, false when the deadline passes.
    return changed_.wait_for(lock, event_deadline, [&] { return requests_.size() >= count; });
  }
  // Waits until the sender closed the connection.
  bool wait_closed() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, event_deadline, [&] { return closed_; });
  }

  // The CSeq of a request text.
  static std::string cseq(const std::string& request) {
    const auto at = request.find("CSeq: ");
    // 6 is the length of "CSeq: "; "CSeq: 12\r\n" gives "12".
    return request.substr(at + 6, request.find("\r\n", at) - at - 6);
  }
  static std::string ok(const std::string& request, const std::string& headers = "") {
    return "RTSP/1.0 200 OK\r\nCSeq: " + cseq(request) + "\r\n" + headers + "\r\n";
  }

 private:
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    while (!stop_.load()) {
      // The 100 ms limit lets the loop notice stop_ when no client connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      talk(fd);
      ::close(fd);
      std::lock_guard lock(mutex_);
      // Stays set once the first connection has ended.
      closed_ = true;
      changed_.notify_all();
    }
  }
  void talk(int fd) {
    std::string pending;
    char buffer[4096];
    int index = 0;
    while (!stop_.load()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      // One read may hold part of a request or several, so complete ones are cut off the front and
      // the rest waits for more bytes.
      for (;;) {
        const auto end = pending.find("\r\n\r\n");
        if (end == std::string::npos) break;
        std::size_t length = 0;
        // The position must lie before the blank line, or a body or a later request could supply
        // the length.
        if (const auto cl = pending.find("Content-Length: "); cl != std::string::npos && cl < end)
          std::from_chars(pending.data() + cl + 16, pending.data() + end, length);
        if (pending.size() < end + 4 + length) break;
        std::string request = pending.substr(0, end + 4 + length);
        pending.erase(0, end + 4 + length);
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
          changed_.notify_all();
        }
        const std::string answer = script_(request, index++);
        // MSG_NOSIGNAL keeps a connection already closed by the client from killing the test
        // process with SIGPIPE.
        if (!answer.empty()) ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
  }

  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> requests_;
  bool closed_ = false;
};

// A gate the script waits on until the test opens it (bounded by the deadline).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, event_deadline, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace kal::test
