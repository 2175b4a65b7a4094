#pragma once
// Holds the first open of one file in a watched folder until an action has
// run (fanotify permission events): a step between two file operations of the
// code under test, at a known point, without sleeping. Every other open in
// the folder is let through at once. Needs CAP_SYS_ADMIN; `usable()` tells.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace kal::test {

class OpenGate {
 public:
  OpenGate(const std::filesystem::path& folder, std::filesystem::path file, std::function<void()> action)
      : file_(std::move(file)), action_(std::move(action)) {
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (fd_ < 0) return;
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;
  ~OpenGate() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool usable() const { return fd_ >= 0; }
  bool fired() const { return fired_; }

 private:
  void serve() {
    // Bounded: the gate lives for one test step; a poll wakes every 50 ms to
    // see whether it is still wanted.
    for (int round = 0; round < 20 * 600 && !stop_; ++round) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        std::error_code ec;
        const auto opened =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(event->fd), ec);
        if (!fired_ && !ec && opened == file_) {
          fired_ = true;
          action_();
        }
        const fanotify_response answer{event->fd, FAN_ALLOW};
        (void)::write(fd_, &answer, sizeof answer);
        ::close(event->fd);
      }
    }
  }

  std::filesystem::path file_;
  std::function<void()> action_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace kal::test
