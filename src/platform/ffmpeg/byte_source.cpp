/*
 * Serves positional reads from a descriptor or a memory block. Neither source keeps a read
 * position: the caller passes the offset with each read, and a count of 0 marks the end.
 */
#include "platform/ffmpeg/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace kal::platform::ffmpeg {

Result<std::unique_ptr<FileSource>> FileSource::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(path + ": " + std::strerror(errno));
  auto source = std::make_unique<FileSource>(fd);
  // Set after construction because the constructor borrows; without it the destructor would leave
  // the descriptor open.
  source->owned_ = true;
  return source;
}

FileSource::~FileSource() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Result<std::size_t> FileSource::read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  // off_t is signed, so a larger offset would not survive the cast below; it counts as past the
  // end.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::size_t{0};
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(std::strerror(errno));
  }
}

std::optional<std::uint64_t> FileSource::size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

Result<std::size_t> MemorySource::read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (offset >= bytes_.size()) return std::size_t{0};
  // The check above keeps the subtraction from wrapping: 10 bytes held, offset 8 and size 4 give
  // 2.
  const std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

}  // namespace kal::platform::ffmpeg
