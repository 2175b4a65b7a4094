#pragma once
// Small POSIX file descriptor tools shared by the file writers: an owning
// descriptor and whole-buffer reads and writes that retry on EINTR.
#include <cstdint>
#include <span>
#include <string>

namespace kal::helper::files {

// Closes its descriptor when destroyed; -1 holds none.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }
  // The close's own result (0 when nothing was open).
  int close() noexcept;

 private:
  int fd_;
};

// Writes every byte at the file position; false with errno set on failure.
bool write_all(int fd, std::span<const std::uint8_t> bytes);
// Writes every byte from `offset`; false with errno set (EIO when nothing moves).
bool pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);
// Fills `out` from `offset`; false on an error or a short file (errno set, EIO at the end).
bool pread_all(int fd, std::span<std::uint8_t> out, std::uint64_t offset);

// 64 random bits from getrandom, else from the pid, a counter and the clock.
std::uint64_t random_word();

// The system's text for an errno value.
std::string errno_text(int code);

}  // namespace kal::helper::files
