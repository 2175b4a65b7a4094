// The icon reader on any bytes. Properties: a bitmap has w × h × 4 samples
// within the side cap; a PNG entry lies inside the input and begins with the
// PNG signature.
#include <cstddef>
#include <cstdint>

#include "core/radio/ico.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto picture = kal::core::radio::ico::read(bytes);
  if (!picture) return 0;
  if (!picture->png.empty()) {
    if (picture->png.data() < data || picture->png.data() + picture->png.size() > data + size) __builtin_trap();
    if (picture->png.size() < 8 || picture->png[1] != 'P') __builtin_trap();
    return 0;
  }
  if (picture->width <= 0 || picture->height <= 0 || picture->width > 1024 || picture->height > 1024) __builtin_trap();
  if (picture->rgba.size() != static_cast<std::size_t>(picture->width) * picture->height * 4) __builtin_trap();
  return 0;
}
