/*
 * Converts tag bytes to UTF-8, replacing what cannot be decoded instead of failing, so callers
 * have no error to handle.
 */
#include "core/audio_metadata/text.hpp"

namespace kal::core::audio_metadata {
namespace {

// The UTF-8 bytes of U+FFFD.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  return platform::text::to_utf8_lossy(bytes);
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) append_utf8(out, b);
  return out;
}

std::string utf16_to_utf8(std::span<const std::uint8_t> bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  // Reads code unit i; i must be below units, as there is no check here.
  const auto unit = [&](std::size_t i) -> char16_t {
    const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Combines a surrogate pair into one code point: D83D DE00 gives 10000 + F400 + 200 =
        // 1F600, all in hex.
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Only the unpaired surrogate is replaced; the unit after it is decoded on its own in the next
    // pass.
    if (u >= 0xD800 && u <= 0xDFFF)
      out.append(replacement);
    else
      append_utf8(out, u);
  }
  return out;
}

}  // namespace kal::core::audio_metadata
