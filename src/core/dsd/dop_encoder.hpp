#pragma once
// DSD over PCM: the DSD bytes of each channel as 32-bit payload words, two
// DSD bytes per channel per frame, earliest bit highest. The renderer ORs
// the alternating marker into bits 31..24 when it writes the frames.
//
// Word layout (S32_LE): marker (0x05 / 0xFA) | first DSD byte | second | 0.
#include <array>
#include <cstdint>
#include <vector>

#include "core/dsd/dsd_container.hpp"

namespace kal::core::dsd::dop_encoder {

// Each byte with its bit order mirrored: the readers give the earliest bit
// in bit 0, DoP wants it in bit 7.
inline const std::array<std::uint8_t, 256>& REVERSE = REVERSED_BITS;

// The DoP silence byte (after the marker, twice) and the two markers.
inline constexpr std::uint32_t marker_05 = 0x05000000u;
inline constexpr std::uint32_t marker_fa = 0xFA000000u;
inline constexpr std::uint32_t silence_payload = 0x00696900u;

// Frame rate of the carrier: the DSD rate over 16.
constexpr std::uint32_t carrier_rate(std::uint32_t dsd_rate) noexcept { return dsd_rate >> 4; }

// One read of a container reader as interleaved payload words (marker byte
// zero): frames = length of the first channel's vector / 2 (a final odd
// byte is dropped), frames × channels words. Empty when there are no
// blocks, no channels or no whole frame. A list with fewer than `channels`
// vectors gives nothing, and shorter vectors cut the frame count, so no
// byte past a vector's end is read. Allocates the result only.
std::vector<std::uint32_t> encode_blocks(const DsdBlocks& blocks, std::uint8_t channels);

}  // namespace kal::core::dsd::dop_encoder
