/*
 * Gives the tag writers exact reads at chosen offsets: open() takes the handle and records the
 * size once, read_vector() checks a range against that size, and read_at() does the reading.
 * System failures come back as Io errors with the text of their errno.
 */
#include "core/audio_metadata/injector/source_file.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kal::core::audio_metadata::injector {

namespace {

InjectError errno_error(int code) {
  return InjectError::io(std::error_code(code, std::generic_category()).message());
}

constexpr std::uint64_t tag_cap = 64ull * 1024 * 1024;

}  // namespace

InjectResult<SourceFile> SourceFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open() from waiting for a writer if the path is a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close() may overwrite errno, so the code is saved first.
    const int code = errno;
    ::close(fd);
    return std::unexpected(errno_error(code));
  }
  return SourceFile(fd, static_cast<std::uint64_t>(st.st_size));
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

InjectResult<void> SourceFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  while (!out.empty()) {
    // pread() may return fewer bytes than asked, so the loop continues from where it stopped; an
    // interrupted call is repeated.
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    // End of file before `out` is full.
    if (n == 0) return std::unexpected(errno_error(EIO));
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

InjectResult<std::vector<std::uint8_t>> SourceFile::read_vector(std::uint64_t offset,
                                                                std::uint64_t count) const {
  // Comparing with size_ - offset avoids the overflow offset + count could have, and rejects a bad
  // count before allocating.
  if (offset > size_ || count > size_ - offset) return std::unexpected(errno_error(EIO));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  if (auto read = read_at(offset, bytes); !read) return std::unexpected(read.error());
  return bytes;
}

InjectResult<void> check_tag_cap(std::uint64_t size) {
  // Exactly 64 MiB, 67108864 bytes, still passes.
  if (size > tag_cap)
    return std::unexpected(
        InjectError::cannot_apply(fmt::format("tag ID3v2 de {} octets : au-delà de 64 Mio", size)));
  return {};
}

}  // namespace kal::core::audio_metadata::injector
