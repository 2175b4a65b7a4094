#pragma once
// The DSDIFF reader: raw DSD of the "DSD " chunk, interleaved byte by byte,
// oldest sample in bit 7 (mirrored on the way out).
#include <cstdint>
#include <filesystem>

#include "core/audio_metadata/binary_file.hpp"
#include "core/dsd/dsd_container.hpp"

namespace kal::core::dsd {

class DffDecoder final : public DsdContainerReader {
 public:
  static constexpr std::uint64_t max_read_bytes = 4096;  // per channel and call

  // Refuses compressed DSD (DST). The audio is the "DSD " chunk within the
  // bytes the file holds, in whole frames; the duration follows.
  static DecodeResult<DffDecoder> open(const std::filesystem::path& path);

  std::uint32_t sample_rate() const override { return sample_rate_; }
  std::uint8_t channel_count() const override { return channels_; }
  double duration_seconds() const override;
  // At most 4096 bytes per channel.
  DecodeResult<std::optional<DsdBlocks>> read_next_blocks() override;
  DecodeResult<double> seek_to_seconds(double seconds) override;

  std::uint64_t bytes_per_channel() const noexcept { return bytes_per_channel_; }

 private:
  DffDecoder(audio_metadata::BinaryFile file) : file_(std::move(file)) {}

  audio_metadata::BinaryFile file_;
  std::uint64_t data_offset_ = 0;
  std::uint64_t bytes_per_channel_ = 0;
  std::uint64_t delivered_ = 0;  // per channel
  std::uint32_t sample_rate_ = 0;
  std::uint8_t channels_ = 0;
};

}  // namespace kal::core::dsd
