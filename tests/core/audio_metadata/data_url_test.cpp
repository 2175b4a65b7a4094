// Data URLs carry a checked image type whatever the file states.
#include "core/audio_metadata/data_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using kal::core::audio_metadata::base64_encode;
using kal::core::audio_metadata::image_data_url;
using kal::core::audio_metadata::safe_image_type;
using Bytes = std::vector<std::uint8_t>;

// Taking a string_view lets the sv literals below keep their zero bytes; a plain char pointer
// would end at the first one.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(DataUrl, Base64MatchesRfc4648) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(bytes(in)), out) << in;
  // Longer than one encoding block, not a multiple of three.
  Bytes big(3 * 16384 * 2 + 1, 0xFF);
  // 98305 bytes are 32768 full groups and one byte over, so 32769 * 4 = 131076 characters. Full
  // groups of 0xFF give only slashes; the first other character must be the w of the final group,
  // which shows that no padding slipped in between encoding blocks.
  const std::string encoded = base64_encode(big);
  EXPECT_EQ(encoded.size(), (big.size() + 2) / 3 * 4);
  EXPECT_EQ(encoded.substr(encoded.size() - 4), "/w==");
  EXPECT_EQ(encoded.find_first_not_of('/'), encoded.size() - 3);
}

TEST(DataUrl, StatedTypeIsAllowListedOrSniffed) {
  using namespace std::string_view_literals;
  const Bytes jpeg = bytes("\xFF\xD8\xFF\xE0rest"sv);
  const Bytes png = bytes("\x89PNG\r\n\x1A\nrest"sv);
  const Bytes gif = bytes("GIF89a..."sv);
  const Bytes webp = bytes("RIFF\x10\0\0\0WEBPVP8 "sv);
  // The literal is split because f is a hex digit: written in one piece, the escape \x1C would
  // swallow it.
  const Bytes avif = bytes("\0\0\0\x1C" "ftypavif"sv);
  const Bytes bmp = bytes("BM\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv);
  const Bytes tiff = bytes("II*\0...."sv);
  const Bytes html = bytes("<svg onload=alert(1)>"sv);
  // An allowed stated type wins whatever the data holds, with case and outer spaces ignored.
  // Otherwise the first bytes decide, and data without a known signature becomes
  // application/octet-stream. SVG is not on the list, so stating it never yields it.
  struct Case {
    const char* stated;
    Bytes data;
    const char* type;
  } cases[] = {
      {"image/jpeg", html, "image/jpeg"},
      {"IMAGE/PNG", html, "image/png"},
      {" image/webp ", html, "image/webp"},
      {"image/jpg", jpeg, "image/jpeg"},
      {"", png, "image/png"},
      {"PNG", png, "image/png"},
      {"image/unknown", gif, "image/gif"},
      {"text/html", webp, "image/webp"},
      {"image/svg+xml", avif, "image/avif"},
      {"image/png;base64,AAAA\"><script>", bmp, "image/bmp"},
      {"x", tiff, "image/tiff"},
      {"image/svg+xml", html, "application/octet-stream"},
      {"", {}, "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_image_type(c.stated, c.data), c.type) << c.stated;
  EXPECT_EQ(image_data_url("text/html", png), "data:image/png;base64," + base64_encode(png));
}

}  // namespace
