/*
 * Wraps raw POSIX descriptor calls so that callers see one outcome for a whole buffer. The three
 * transfer loops share one shape: the system may move fewer bytes than asked, so the span is cut
 * by what went through and the call repeated until it is empty. An empty span succeeds without a
 * system call.
 */
#include "helper/files/fd.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace kal::helper::files {

int Fd::close() noexcept {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  // Forgotten even when the close failed: the number may already belong to another file, which the
  // destructor would otherwise close.
  fd_ = -1;
  return rc;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    // Moves in step with the span: 100 bytes at offset 10 with 60 written go on with 40 bytes at
    // offset 70.
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool pread_all(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::uint64_t random_word() {
  std::uint64_t word = 0;
  if (::getrandom(&word, sizeof word, 0) != static_cast<ssize_t>(sizeof word)) {
    static std::atomic<std::uint64_t> counter{0};
    // The counter makes two calls differ even when both read the same clock value.
    word = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return word;
}

std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

}  // namespace kal::helper::files
