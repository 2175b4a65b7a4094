#pragma once
// A file a download is still writing, read as it grows: the bytes already
// in `partial`, a 256 KiB range block for a jump far ahead of them, zeros
// for a look at the last block of a stream known only by its expected
// size; else the read waits for the transfer. Also a ByteSource, so the
// demuxer reads it like any file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/podcast/download/registry.hpp"
#include "helper/files/fd.hpp"
#include "platform/ffmpeg/byte_source.hpp"

namespace kal::core::podcast::download {

inline constexpr std::uint64_t far_ahead = 1'048'576;

// What a failed read or seek is.
enum class IoKind { timed_out, invalid_input, other, system, not_found };

struct IoError {
  IoKind kind = IoKind::other;
  std::string text;
};

template <class T>
using IoResult = std::expected<T, IoError>;

enum class SeekFrom { start, current, end };

// One reader thread at a time; several GrowingFiles may share a Download.
// Reads block: up to the reader duration without growth of the file, and
// up to the range duration for one block. Never call them from an
// asynchronous task.
class GrowingFile final : public platform::ffmpeg::ByteSource {
 public:
  // Owns `fd`, read-only on `partial` or `target`. A wait or a range
  // request also ends when `stop` (may be null) rises: the read then fails
  // with "lecture arrêtée".
  GrowingFile(std::shared_ptr<Download> download, int fd, std::shared_ptr<const std::atomic<bool>> stop = nullptr);

  // Up to `size` bytes at the position; 0 at the end.
  IoResult<std::size_t> read(std::uint8_t* buffer, std::size_t size);
  // The new position; never blocks, never touches the file.
  IoResult<std::uint64_t> seek(SeekFrom from, std::int64_t offset);
  // The base of a seek from the end: total, else expected, else written.
  std::uint64_t stream_length() const;
  std::uint64_t position() const { return pos_; }

  // read at `offset`, the error as its text.
  Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override;
  // total, else expected when not 0, else none.
  std::optional<std::uint64_t> size() override;

  const std::shared_ptr<Download>& download() const { return download_; }

 private:
  std::shared_ptr<Download> download_;
  std::uint64_t pos_ = 0;
  helper::files::Fd file_;
  std::shared_ptr<const std::atomic<bool>> stop_;
};

// A GrowingFile over the download running for `path`: none when none runs
// (open the path as a plain file), else the reader, or the error of opening
// `target` when neither `partial` nor `target` opens.
IoResult<std::unique_ptr<GrowingFile>> reader(const std::filesystem::path& path,
                                              std::shared_ptr<const std::atomic<bool>> stop = nullptr);

}  // namespace kal::core::podcast::download
