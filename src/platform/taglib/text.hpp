#pragma once
// TagLib values as our types. Includes TagLib headers: for tag readers only.
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <cstdint>
#include <span>
#include <string>

namespace kal::platform::taglib {

// UTF-8 of a TagLib string (unpaired surrogates become U+FFFD).
inline std::string utf8(const TagLib::String& text) {
  return text.to8Bit(true);
}

inline std::span<const std::uint8_t> bytes(const TagLib::ByteVector& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

inline TagLib::ByteVector byte_vector(std::span<const std::uint8_t> data) {
  return TagLib::ByteVector(reinterpret_cast<const char*>(data.data()),
                            static_cast<unsigned int>(data.size()));
}

}  // namespace kal::platform::taglib
