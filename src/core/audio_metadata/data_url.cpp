/*
 * Turns picture bytes into a data URL whose MIME type comes from fixed constants. image_data_url
 * takes the type from safe_image_type, which tries the stated text first and then sniffs the
 * leading bytes, and appends the output of base64_encode. No state is kept between calls.
 */
#include "core/audio_metadata/data_url.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace kal::core::audio_metadata {
namespace {

constexpr std::array<std::string_view, 7> allowed_types = {
    "image/jpeg", "image/png", "image/gif", "image/webp", "image/bmp", "image/avif", "image/tiff",
};

constexpr std::string_view fallback_type = "application/octet-stream";

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  // The first test keeps the unsigned subtraction from wrapping when `at` lies past the end.
  if (bytes.size() < at || bytes.size() - at < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::string_view sniff(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (starts_with(bytes, 0, "GIF87a"sv) || starts_with(bytes, 0, "GIF89a"sv)) return "image/gif";
  if (starts_with(bytes, 0, "RIFF"sv) && starts_with(bytes, 8, "WEBP"sv)) return "image/webp";
  if (starts_with(bytes, 0, "BM"sv) && bytes.size() >= 14) return "image/bmp";
  if (starts_with(bytes, 4, "ftypavif"sv) || starts_with(bytes, 4, "ftypavis"sv)) return "image/avif";
  // The sv suffix keeps the embedded NUL in the magic; a plain literal would end there.
  if (starts_with(bytes, 0, "II*\0"sv) || starts_with(bytes, 0, "MM\0*"sv)) return "image/tiff";
  return fallback_type;
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Whole groups of three bytes per call keep EVP_EncodeBlock's int length small.
  constexpr std::size_t block = 3 * 16384;
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    const std::size_t n = std::min(block, bytes.size() - at);
    // As block is a multiple of three, padding can appear only at the very end. Each call also
    // writes a NUL behind its output: the next call overwrites it, and the last one falls on the
    // string's own terminator.
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        bytes.data() + at, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::string_view safe_image_type(std::string_view stated, std::span<const std::uint8_t> bytes) {
  while (!stated.empty() && ascii_space(stated.front())) stated.remove_prefix(1);
  while (!stated.empty() && ascii_space(stated.back())) stated.remove_suffix(1);
  // A match returns the table's view, so the result does not depend on the life of `stated`. The
  // bytes are not consulted then: " IMAGE/PNG " gives image/png whatever they hold, while
  // "image/jpg" is not listed and goes to sniff.
  for (std::string_view allowed : allowed_types) {
    if (stated.size() == allowed.size() &&
        std::equal(stated.begin(), stated.end(), allowed.begin(), [](char a, char b) {
          // Only the stated side is lowered, so the table entries must stay lower case.
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
        }))
      return allowed;
  }
  return sniff(bytes);
}

std::string image_data_url(std::string_view stated, std::span<const std::uint8_t> bytes) {
  const std::string_view type = safe_image_type(stated, bytes);
  std::string url;
  // 5 and 8 are the lengths of "data:" and ";base64,"; ten PNG bytes need 5 + 9 + 8 + 16 = 38.
  url.reserve(5 + type.size() + 8 + (bytes.size() + 2) / 3 * 4);
  url += "data:";
  url += type;
  url += ";base64,";
  url += base64_encode(bytes);
  return url;
}

}  // namespace kal::core::audio_metadata
