/*
 * Reads a file through a descriptor and a position kept in the object, using pread so that the
 * kernel's own file offset is neither used nor moved. read_exact and read_vector both end in
 * read_some, the one place that reads. Failures come back as ExtractError values.
 */
#include "core/audio_metadata/binary_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace kal::core::audio_metadata {
using entity::audio::ExtractError;
using entity::audio::ExtractResult;

namespace {

// Must be called right after the failing call, before anything else can change errno.
ExtractError errno_error() { return ExtractError::io(std::error_code(errno, std::generic_category())); }

}  // namespace

ExtractResult<BinaryFile> BinaryFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer; O_CLOEXEC keeps the descriptor out
  // of programs started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return entity::audio::fail(errno_error());
  return BinaryFile(fd);
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    position_ = other.position_;
    // Leaves a single owner; otherwise both destructors would close the same descriptor.
    other.fd_ = -1;
  }
  return *this;
}

BinaryFile::~BinaryFile() { close(); }

void BinaryFile::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close, such as the destructor's, do nothing.
  fd_ = -1;
}

// A short count is not an error here. The position moves only on success, so after an I/O error it
// is unchanged.
ExtractResult<std::size_t> BinaryFile::read_some(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = position_ + done;
    // Beyond this the cast to off_t would not fit, so it is treated as the end of the file.
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      // Possible because of O_NONBLOCK; what was read so far is returned.
      if (errno == EAGAIN) break;
      return entity::audio::fail(errno_error());
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  position_ += done;
  return done;
}

ExtractResult<void> BinaryFile::read_exact(std::span<std::uint8_t> out) {
  auto got = read_some(out);
  if (!got) return entity::audio::fail(std::move(got.error()));
  // The position has already moved past the bytes that were read.
  if (*got < out.size()) return entity::audio::fail(ExtractError::unexpected_eof());
  return {};
}

ExtractResult<std::vector<std::uint8_t>> BinaryFile::read_vector(std::uint64_t count) {
  auto total = size();
  if (!total) return entity::audio::fail(std::move(total.error()));
  // The first test keeps the subtraction from wrapping. With 100 bytes and position 90, a count of
  // 20 exceeds the 10 left and is refused.
  if (position_ > *total || count > *total - position_)
    return entity::audio::fail(ExtractError::unexpected_eof());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  if (auto done = read_exact(bytes); !done) return entity::audio::fail(std::move(done.error()));
  return bytes;
}

ExtractResult<std::uint64_t> BinaryFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return entity::audio::fail(errno_error());
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace kal::core::audio_metadata
