#pragma once
// Byte-to-text conversions of the tag readers. Every result is valid UTF-8.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/text/utf8.hpp"

namespace kal::core::audio_metadata {

// UTF-8 with each ill-formed sequence (a maximal subpart, as the Unicode
// standard recommends) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// ISO-8859-1: each byte is the code point of the same value.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes);

// UTF-16 code units, big or little endian; an odd trailing byte is ignored and
// unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::span<const std::uint8_t> bytes, bool big_endian);

using platform::text::append_utf8;

}  // namespace kal::core::audio_metadata
