/*
 * Opens a file, checks it through the open descriptor and reads it in chunks into a vector that
 * may not outgrow the cap. The three public functions are one reader with different settings: fail
 * above the cap, the same for regular files alone, or stop at the cap.
 */
#include "helper/files/read_bounded.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace kal::helper::files {
namespace {

std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

enum class Kind { any, regular };

// Whole file (`head` false: larger than `max_bytes` fails) or its first
// `max_bytes` bytes (`head` true).
Result<std::vector<std::uint8_t>> read_up_to(const std::filesystem::path& path, std::uint64_t max_bytes,
                                             bool head, Kind kind = Kind::any) {
  // Without O_NONBLOCK, opening a pipe that has no writer would wait for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(error_text(errno));
  // Opening a folder for reading succeeds, so it is turned away here.
  if (S_ISDIR(st.st_mode)) return fail(error_text(EISDIR));
  if (kind == Kind::regular && !S_ISREG(st.st_mode)) return fail(std::string(not_regular_text));
  // A pipe or a /proc file reports size 0 and a file can grow while it is read, so the size only
  // gives an early answer and the loop counts again.
  if (!head && static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return fail("file too large: " + std::to_string(st.st_size) + " bytes");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, max_bytes)));
  std::uint8_t chunk[65536];
  for (;;) {
    std::size_t want = sizeof chunk;
    // Cannot wrap, as bytes never holds more than max_bytes. With a cap of 100000, full reads ask
    // for 65536, then 34464, then 0, which ends the loop.
    if (head) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, max_bytes - bytes.size()));
    if (want == 0) break;
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_text(errno));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes)
      return fail("file too large: more than " + std::to_string(max_bytes) + " bytes");
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bounded(const std::filesystem::path& path,
                                                    std::uint64_t max_bytes) {
  return read_up_to(path, max_bytes, false);
}

Result<std::vector<std::uint8_t>> read_regular_file_bounded(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) {
  return read_up_to(path, max_bytes, false, Kind::regular);
}

Result<std::vector<std::uint8_t>> read_file_head(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_up_to(path, max_bytes, true);
}

}  // namespace kal::helper::files
