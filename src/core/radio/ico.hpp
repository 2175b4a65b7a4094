#pragma once
// Icon files (favicons) read by ourselves, so that only trusted decoders see
// their pictures: the largest entry that is a PNG, or a 24- or 32-bit
// uncompressed bitmap turned into RGBA samples.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kal::core::radio::ico {

// The file begins like an icon directory (0, 0, 1, 0).
bool is_ico(std::span<const std::uint8_t> bytes) noexcept;

struct Picture {
  std::span<const std::uint8_t> png;  // a PNG entry, within the file's bytes
  std::vector<std::uint8_t> rgba;     // else a bitmap's samples, rows top to bottom
  int width = 0;
  int height = 0;
};

// The largest usable entry, or nothing (a bad directory, only paletted or
// compressed bitmaps, entries outside the file).
std::optional<Picture> read(std::span<const std::uint8_t> bytes);

}  // namespace kal::core::radio::ico
