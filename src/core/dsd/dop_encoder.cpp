/*
 * Packs each channel's DSD bytes two at a time into interleaved 32-bit words, with the top and
 * bottom bytes left zero so that a marker can be ORed in later.
 */
#include "core/dsd/dop_encoder.hpp"

#include <algorithm>

namespace kal::core::dsd::dop_encoder {

namespace {

// Bytes 0x01 and 0x03 are mirrored to 0x80 and 0xC0 and give 0x0080C000.
inline std::uint32_t word(std::uint8_t first, std::uint8_t second) noexcept {
  return (std::uint32_t{REVERSE[first]} << 16) | (std::uint32_t{REVERSE[second]} << 8);
}

}  // namespace

std::vector<std::uint32_t> encode_blocks(const DsdBlocks& blocks, std::uint8_t channels) {
  if (blocks.empty() || channels == 0 || blocks.size() < channels) return {};
  std::size_t frames = blocks[0].size() / 2;
  for (std::size_t c = 1; c < channels; ++c) frames = std::min(frames, blocks[c].size() / 2);
  if (frames == 0) return {};

  std::vector<std::uint32_t> words(frames * channels);
  std::uint32_t* out = words.data();
  // Stereo gives the same layout as the general loop below, in one pass over the output.
  if (channels == 2) {
    const std::uint8_t* left = blocks[0].data();
    const std::uint8_t* right = blocks[1].data();
    for (std::size_t f = 0; f < frames; ++f) {
      out[2 * f] = word(left[2 * f], left[2 * f + 1]);
      out[2 * f + 1] = word(right[2 * f], right[2 * f + 1]);
    }
    return words;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const std::uint8_t* in = blocks[c].data();
    for (std::size_t f = 0; f < frames; ++f) out[f * channels + c] = word(in[2 * f], in[2 * f + 1]);
  }
  return words;
}

}  // namespace kal::core::dsd::dop_encoder
