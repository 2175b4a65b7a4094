#pragma once
// Digests and encodings of picture bytes (OpenSSL).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kal::helper::library {

// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string md5_hex(std::span<const std::uint8_t> bytes);
std::string md5_hex(std::string_view text);

// Standard base64 (RFC 4648) with "=" padding.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace kal::helper::library
