#pragma once
// A read-only file with a position, for the chunk readers: explicit seeks and
// exact reads. Blocking; one owner at a time; closes on destruction.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "entity/audio/extract_error.hpp"

namespace kal::core::audio_metadata {

class BinaryFile {
 public:
  // Opens for reading (never blocks on a FIFO). Fails with the system's text.
  static entity::audio::ExtractResult<BinaryFile> open(const std::filesystem::path& path);
  // Takes ownership of an open descriptor.
  explicit BinaryFile(int fd) noexcept : fd_(fd) {}

  BinaryFile(BinaryFile&& other) noexcept : fd_(other.fd_), position_(other.position_) { other.fd_ = -1; }
  BinaryFile& operator=(BinaryFile&& other) noexcept;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  ~BinaryFile();

  // The descriptor, still owned by this file (for readers that pread it).
  int fd() const noexcept { return fd_; }
  std::uint64_t position() const noexcept { return position_; }
  // Moves the position; past the end is allowed, as lseek allows it.
  void seek(std::uint64_t offset) noexcept { position_ = offset; }

  // Fills `out` from the position and advances; fewer bytes than asked is an
  // I/O error (unexpected end of file).
  entity::audio::ExtractResult<void> read_exact(std::span<std::uint8_t> out);
  // Reads `count` bytes, refusing without allocating when the file holds
  // fewer after the position.
  entity::audio::ExtractResult<std::vector<std::uint8_t>> read_vector(std::uint64_t count);
  // Up to `out.size()` bytes; returns how many were read.
  entity::audio::ExtractResult<std::size_t> read_some(std::span<std::uint8_t> out);

  // The file's current size.
  entity::audio::ExtractResult<std::uint64_t> size() const;

  void close() noexcept;

 private:
  int fd_ = -1;
  std::uint64_t position_ = 0;
};

}  // namespace kal::core::audio_metadata
