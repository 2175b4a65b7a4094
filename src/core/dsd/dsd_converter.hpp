#pragma once
// DSD to float PCM by a decimating FIR low-pass (a windowed sinc) folded into
// a table indexed by whole DSD bytes: eight one-bit taps cost one read and
// one addition. One converter per playback, owned by its decode thread.
//
// The kernel adds each input byte's table row into the outputs whose windows
// hold it (a byte feeds about n / (D / 8) outputs), eight outputs per vector
// addition; every output still sums its n entries oldest first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/audio_quality/audio_quality.hpp"
#include "core/dsd/decode_error.hpp"
#include "core/dsd/dsd_container.hpp"

namespace kal::core::dsd {

// The PCM rate and tap count of a profile for a DSD rate: High 88.2/96 kHz
// and 2048 taps, Medium 1024, Low 44.1/48 kHz and 512, Minimal 256; the
// 44.1 kHz family when the DSD rate is a multiple of 44100.
struct ConversionPlan {
  std::uint32_t pcm_rate = 0;
  std::uint32_t taps = 0;
  bool operator==(const ConversionPlan&) const = default;
};
ConversionPlan plan_for(std::uint32_t dsd_rate, audio_quality::AudioQualityProfile profile) noexcept;

// One channel's filter history and its countdown to the next output sample.
struct ChannelState {
  // The last n input bytes as a ring, the oldest at write_index; 0x69
  // (idle) at start.
  std::vector<std::uint8_t> history;
  std::size_t write_index = 0;
  std::size_t countdown = 0;  // input bytes until the next output sample
  // Scratch of process_channel: the history then the block, and the sums.
  std::vector<std::uint8_t> stream;
  std::vector<float> sums;
};

// The table regrouped for the kernel: with q = bytes per output sample and
// width = ceil(n / q) rounded up to 8, row (r, b) holds `width` floats, entry
// j being table[b × n + r + (width − 1 − j) × q], or 0 past the window.
struct PhaseTable {
  std::vector<float> storage;
  std::size_t first = 0;  // rows start here, on a cache line
  std::size_t width = 0;
  const float* row(std::size_t r, std::uint8_t b) const noexcept {
    return storage.data() + first + (r * 256 + b) * width;
  }
};
PhaseTable make_phase_table(const std::vector<float>& table, std::size_t n, std::size_t bytes_per_sample);

class DsdToPcmConverter {
 public:
  static constexpr std::uint8_t idle_byte = 0x69;

  // Fails with InvalidConfig when a rate or the channel count is 0, the DSD
  // rate is not a multiple of the PCM rate, the decimation is not a multiple
  // of 8 or the tap count is not a positive multiple of 8.
  static DecodeResult<DsdToPcmConverter> create(std::uint32_t dsd_rate, std::uint32_t pcm_rate,
                                                std::uint8_t channels, std::uint32_t taps);

  // One block per channel, all of the same length; one vector of samples per
  // channel. With three or more channels, one data-parallel task per channel.
  std::vector<std::vector<float>> process_blocks(const DsdBlocks& blocks);
  // The unit of work of process_blocks: one channel's block through its
  // state, with the phase table of the converter's n and bytes per sample.
  static std::vector<float> process_channel(ChannelState& state, const PhaseTable& phases, std::size_t n,
                                            std::size_t bytes_per_sample,
                                            std::span<const std::uint8_t> block);
  // Frame i is sample i of every channel, for i below channel 0's length.
  static std::vector<float> interleave(const std::vector<std::vector<float>>& channels);

  // Every channel back to its start state; the table is kept (after a seek).
  void reset();

  std::uint32_t pcm_rate() const noexcept { return pcm_rate_; }
  std::uint32_t decimation() const noexcept { return static_cast<std::uint32_t>(bytes_per_sample_ * 8); }
  std::uint32_t taps() const noexcept { return static_cast<std::uint32_t>(n_ * 8); }
  std::size_t channels() const noexcept { return states_.size(); }
  // 256 × n entries: byte b at window position k (0 the oldest) is b × n + k.
  const std::vector<float>& table() const noexcept { return *table_; }

 private:
  DsdToPcmConverter(std::shared_ptr<const std::vector<float>> table, std::size_t n, std::size_t bytes_per_sample,
                    std::uint32_t pcm_rate, std::size_t channels);
  ChannelState fresh_state() const;

  std::vector<ChannelState> states_;
  std::shared_ptr<const std::vector<float>> table_;
  std::shared_ptr<const PhaseTable> phases_;
  std::size_t n_;
  std::size_t bytes_per_sample_;
  std::uint32_t pcm_rate_;
};

// The windowed-sinc coefficients the table is built from (taps values,
// unit gain at DC), in 32-bit floats.
std::vector<float> design_filter(std::uint32_t taps, std::uint32_t decimation);

}  // namespace kal::core::dsd
