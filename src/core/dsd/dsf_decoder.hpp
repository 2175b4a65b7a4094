#pragma once
// The DSF reader: blocks of each channel in turn, from byte 92 on.
#include <cstdint>
#include <filesystem>

#include "core/audio_metadata/binary_file.hpp"
#include "core/dsd/dsd_container.hpp"

namespace kal::core::dsd {

class DsfDecoder final : public DsdContainerReader {
 public:
  static constexpr std::uint64_t audio_offset = 92;

  // Checks the DSD, fmt and data chunk headers. The audio is what lies
  // between byte 92 and the metadata chunk (when the header points at one)
  // or the end of the file, in whole groups of one block per channel, and at
  // most the declared sample count; the duration follows.
  static DecodeResult<DsfDecoder> open(const std::filesystem::path& path);

  std::uint32_t sample_rate() const override { return sample_rate_; }
  std::uint8_t channel_count() const override { return channels_; }
  double duration_seconds() const override;
  // One block per channel; the last block of each channel ends at the last
  // sample (the zero padding is cut). Files of 8 bits per sample store the
  // oldest sample in bit 7: their bytes come out mirrored.
  DecodeResult<std::optional<DsdBlocks>> read_next_blocks() override;
  // Lands on the start of the block that holds the time; at or past the
  // last sample, on the end.
  DecodeResult<double> seek_to_seconds(double seconds) override;

  std::uint64_t blocks_per_channel() const noexcept { return blocks_per_channel_; }
  std::uint32_t block_size() const noexcept { return block_size_; }
  std::uint8_t bits_per_sample() const noexcept { return bits_per_sample_; }
  // Samples per channel played: the declared count within the bytes present.
  std::uint64_t sample_count() const noexcept { return sample_count_; }

 private:
  DsfDecoder(audio_metadata::BinaryFile file) : file_(std::move(file)) {}

  audio_metadata::BinaryFile file_;
  std::uint64_t sample_count_ = 0;
  std::uint64_t blocks_per_channel_ = 0;
  std::uint64_t next_block_ = 0;
  std::uint32_t sample_rate_ = 0;
  std::uint32_t block_size_ = 0;
  std::uint32_t last_block_bytes_ = 0;  // of each channel's last block
  std::uint8_t channels_ = 0;
  std::uint8_t bits_per_sample_ = 0;
};

}  // namespace kal::core::dsd
