#pragma once
// The file a tag writer reads: an open read handle with exact positioned
// reads, errors as Io. Blocking; one owner; closes on destruction.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/audio_metadata/injector/inject_error.hpp"

namespace kal::core::audio_metadata::injector {

class SourceFile {
 public:
  static InjectResult<SourceFile> open(const std::filesystem::path& path);
  SourceFile(SourceFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  SourceFile& operator=(SourceFile&&) = delete;
  ~SourceFile();

  int fd() const noexcept { return fd_; }
  // The size when opened.
  std::uint64_t size() const noexcept { return size_; }
  // Fills `out` from `offset`; a short file is an Io error.
  InjectResult<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  InjectResult<std::vector<std::uint8_t>> read_vector(std::uint64_t offset, std::uint64_t count) const;

 private:
  SourceFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The size of a tag a DSD writer reads: over 64 MiB is CannotApply "tag
// ID3v2 de {} octets : au-delà de 64 Mio".
InjectResult<void> check_tag_cap(std::uint64_t size);

}  // namespace kal::core::audio_metadata::injector
