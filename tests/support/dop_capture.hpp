#pragma once
// Pseudo-random DSD for DoP tests and the reading of what a device captured
// of it: the tracks hold no frame that is DoP silence, so a capture without
// its silence frames must be their payload exactly.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dsd_writer.hpp"

namespace kal::test {

using DsdChannels = std::vector<ByteVector>;
using DopWords = std::vector<std::uint32_t>;

// Reader-order bytes (earliest bit in bit 0); a frame whose first channel
// holds 0x96 0x96 (the DoP silence payload once mirrored) is changed.
DsdChannels random_audio(std::size_t bytes_per_channel, std::size_t channels, std::uint32_t seed);
// Two channels of `seconds` at `rate`.
DsdChannels random_stereo(double seconds, std::uint32_t rate, std::uint32_t seed);

// `b` with its bit order reversed.
std::uint32_t mirror(std::uint8_t b);

// The DoP payload of `audio` (each word's middle bytes), from frame `from` on.
DopWords payload_of(const DsdChannels& audio, std::size_t from = 0);

// A capture file of S32_LE words read as DoP frames.
struct Capture {
  std::size_t frames = 0;
  std::size_t leading_silence = 0;  // frames before the first music frame
  DopWords payload;                 // the music frames' words without marker
  std::string fault;                // the first word that breaks the format
};

Capture read_capture(const std::filesystem::path& file, std::size_t channels);

}  // namespace kal::test
