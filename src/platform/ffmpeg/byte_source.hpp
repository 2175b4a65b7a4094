#pragma once
// The bytes a demuxer reads: a file, a memory block, or (elsewhere) a
// download or a live stream. Reads are positional and may block until the
// bytes exist; one reader thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kal::platform::ffmpeg {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Up to `size` bytes at `offset` into `buffer`; fewer near the end, 0 at
  // or past it. Fails with a text of its own.
  virtual Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) = 0;
  // The total length, or none while unknown (a growing source).
  virtual std::optional<std::uint64_t> size() = 0;
};

// A file read with pread.
class FileSource final : public ByteSource {
 public:
  // Reads `fd`, borrowed: it must stay open while this lives.
  explicit FileSource(int fd) noexcept : fd_(fd) {}
  // Opens `path` read-only and owns the descriptor. Fails with
  // "<path>: <system text>".
  static Result<std::unique_ptr<FileSource>> open(const std::string& path);

  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  int fd() const noexcept { return fd_; }
  Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override;
  std::optional<std::uint64_t> size() override;

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// Bytes held in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) noexcept : bytes_(std::move(bytes)) {}

  Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override;
  std::optional<std::uint64_t> size() override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kal::platform::ffmpeg
