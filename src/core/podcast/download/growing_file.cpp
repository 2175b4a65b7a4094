/*
 * Serves reads at a moving position over a file that a transfer is still appending to. When the
 * position lies far beyond the written bytes, read tries to answer without waiting, from zeros or
 * from a range block held by the Download; what that leaves unanswered waits for growth and then
 * goes through pread. seek only moves the position, and read_at sets it before calling read. The
 * position has no lock, so two threads reading through one object would disturb each other.
 */
#include "core/podcast/download/growing_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace kal::core::podcast::download {

namespace {

constexpr const char* waiting_text = "épisode en attente de données";
constexpr const char* stopped_text = "lecture arrêtée";

IoError io_error_of(int code) { return {IoKind::system, helper::files::errno_text(code)}; }

}  // namespace

GrowingFile::GrowingFile(std::shared_ptr<Download> download, int fd, std::shared_ptr<const std::atomic<bool>> stop)
    : download_(std::move(download)), file_(fd), stop_(std::move(stop)) {}

IoResult<std::size_t> GrowingFile::read(std::uint8_t* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  Download& d = *download_;
  const DownloadState seen = d.snapshot();

  // With 500,000 bytes written, a position of 1,548,576 or more enters this branch, while
  // 1,548,575 waits for the transfer to catch up.
  if (!seen.done && pos_ >= seen.written + far_ahead) {
    const std::uint64_t expected = d.expected.load();
    if (seen.total && pos_ >= *seen.total) return std::size_t{0};
    // With an expected size of 10,000,000, positions from 9,737,856 get zeros up to that size, and
    // positions from 10,000,000 on read as the end.
    if (!seen.total && expected != 0 && pos_ + block_size >= expected) {
      // A look at the end of a stream known only by its expected size.
      const std::uint64_t n = pos_ >= expected ? 0 : std::min<std::uint64_t>(size, expected - pos_);
      std::memset(buffer, 0, static_cast<std::size_t>(n));
      pos_ += n;
      return static_cast<std::size_t>(n);
    }
    if (d.ranges_ok.load()) {
      const std::uint64_t k = pos_ / block_size;
      std::shared_ptr<const Block> block = d.cached_block(k);
      if (!block) {
        auto fetched = d.fetch_block(k, stop_.get());
        if (!fetched) return std::unexpected(IoError{IoKind::other, fetched.error()});
        block = std::move(*fetched);
      }
      // A null block is no error: control leaves the branch and waits for the transfer below.
      if (block) {
        const std::uint64_t offset = pos_ % block_size;
        if (block->size() <= offset) return std::size_t{0};
        // A read stops at the end of its block. Position 2,000,000 lies in block 7 at offset
        // 164,992, so asking for 131,072 bytes returns the remaining 97,152.
        const std::size_t n = std::min<std::size_t>(size, block->size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, block->data() + offset, n);
        pos_ += n;
        return n;
      }
    }
  }

  // The wait path: until the file reaches past the position, the transfer
  // ends, or the reader duration passes without growth.
  if (!d.wait_past(pos_, durations().reader, stop_.get()))
    return std::unexpected(IoError{IoKind::timed_out, waiting_text});
  // A fresh copy is needed because `seen` predates the wait, and wait_past also returns true on an
  // error or a raised stop flag.
  const DownloadState now = d.snapshot();
  if (now.error) return std::unexpected(IoError{IoKind::other, *now.error});
  // The flag counts only when nothing is readable at the position; bytes already written are still
  // delivered after a stop.
  if (now.written <= pos_ && !now.done && stop_ && stop_->load())
    return std::unexpected(IoError{IoKind::other, stopped_text});
  const std::uint64_t available = now.written > pos_ ? now.written - pos_ : 0;
  if (available == 0) return std::size_t{0};
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, available));
  for (;;) {
    // The descriptor stays valid when the transfer renames `partial` to `target`, so a reader
    // needs no reopening.
    const ssize_t got = ::pread(file_.get(), buffer, want, static_cast<off_t>(pos_));
    if (got >= 0) {
      pos_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) return std::unexpected(io_error_of(errno));
  }
}

std::uint64_t GrowingFile::stream_length() const {
  const auto [written, total] = download_->progress();
  if (total) return *total;
  if (const std::uint64_t expected = download_->expected.load(); expected != 0) return expected;
  return written;
}

IoResult<std::uint64_t> GrowingFile::seek(SeekFrom from, std::int64_t offset) {
  // Signed arithmetic that wraps like the positions it stands for.
  const auto as_signed = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  std::int64_t base = 0;
  switch (from) {
    case SeekFrom::start:
      base = 0;
      break;
    case SeekFrom::current:
      base = as_signed(pos_);
      break;
    case SeekFrom::end:
      base = as_signed(stream_length());
      break;
  }
  std::int64_t target = 0;
  // An overflowing or negative target leaves the position alone: from 100, an offset of -150 fails
  // and the position stays 100. A target beyond the end is accepted.
  if (__builtin_add_overflow(base, offset, &target) || target < 0)
    return std::unexpected(IoError{IoKind::invalid_input, "position négative"});
  pos_ = static_cast<std::uint64_t>(target);
  return pos_;
}

Result<std::size_t> GrowingFile::read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  pos_ = offset;
  auto got = read(buffer, size);
  if (!got) return fail(got.error().text);
  return *got;
}

// Unlike stream_length, this never falls back to the written count, which may still grow.
std::optional<std::uint64_t> GrowingFile::size() {
  const auto [written, total] = download_->progress();
  (void)written;
  if (total) return total;
  if (const std::uint64_t expected = download_->expected.load(); expected != 0) return expected;
  return std::nullopt;
}

IoResult<std::unique_ptr<GrowingFile>> reader(const std::filesystem::path& path,
                                              std::shared_ptr<const std::atomic<bool>> stop) {
  std::shared_ptr<Download> download = get(path);
  if (!download) return nullptr;
  int fd = ::open(download->partial.c_str(), O_RDONLY | O_CLOEXEC);
  // The transfer may rename `partial` after get found the download, and then only `target` can be
  // opened.
  if (fd < 0) fd = ::open(download->target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error_of(errno));
  return std::make_unique<GrowingFile>(std::move(download), fd, std::move(stop));
}

}  // namespace kal::core::podcast::download
