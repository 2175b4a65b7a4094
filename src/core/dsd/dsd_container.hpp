#pragma once
// The reader interface of the two DSD containers. Whatever the container,
// bytes come out with the oldest one-bit sample in bit 0 (the DSF order).
// A reader owns its open file; it may be moved to another thread and is used
// by one thread at a time. Every call blocks on the file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/dsd/decode_error.hpp"

namespace kal::core::dsd {

// One byte vector per channel, in channel order, all of the same length.
using DsdBlocks = std::vector<std::vector<std::uint8_t>>;

class DsdContainerReader {
 public:
  virtual ~DsdContainerReader() = default;

  // DSD rate per channel in Hz.
  virtual std::uint32_t sample_rate() const = 0;
  virtual std::uint8_t channel_count() const = 0;
  // One-bit samples per channel that the file holds, over the rate; 0.0
  // when the rate is 0.
  virtual double duration_seconds() const = 0;
  // The next piece of audio, or nothing at the end. Fails on a read error
  // (also when the file has shrunk meanwhile).
  virtual DecodeResult<std::optional<DsdBlocks>> read_next_blocks() = 0;
  // Moves to a time at or before `seconds` (negative or NaN: the start; past
  // the end: the end) and returns the time reached. A failure leaves the
  // position unchanged.
  virtual DecodeResult<double> seek_to_seconds(double seconds) = 0;
};

// The reader for the lower-cased extension: "dsf" or "dff"; any other
// extension is UnsupportedFormat.
DecodeResult<std::unique_ptr<DsdContainerReader>> open_container(const std::filesystem::path& path);

// Each byte with its bit order reversed (bit 7 becomes bit 0).
extern const std::array<std::uint8_t, 256> REVERSED_BITS;

// t × rate as a whole count (rounded down, a millionth of a sample of slack
// for the rounding of t), saturated; negative or NaN gives 0.
std::uint64_t samples_at(double seconds, std::uint32_t rate) noexcept;

}  // namespace kal::core::dsd
