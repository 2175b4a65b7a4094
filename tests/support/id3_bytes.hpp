#pragma once
// Hand-made ID3v2 tags for reader tests: frames and headers byte by byte.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kal::test::id3 {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes synchsafe(std::uint32_t v) {
  return {static_cast<std::uint8_t>((v >> 21) & 0x7F), static_cast<std::uint8_t>((v >> 14) & 0x7F),
          static_cast<std::uint8_t>((v >> 7) & 0x7F), static_cast<std::uint8_t>(v & 0x7F)};
}

inline Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// One frame: id, size (synchsafe in version 4), two zero flag bytes, body.
inline Bytes frame(std::string_view id, const Bytes& body, int version = 4) {
  return cat({bytes(id), version == 4 ? synchsafe(static_cast<std::uint32_t>(body.size()))
                                      : be32(static_cast<std::uint32_t>(body.size())),
              Bytes{0, 0}, body});
}

// A text frame body in ISO-8859-1 or UTF-8 (encoding byte, then the text).
inline Bytes text_body(std::string_view text, std::uint8_t encoding = 3) {
  return cat({Bytes{encoding}, bytes(text)});
}

inline Bytes text_frame(std::string_view id, std::string_view text, int version = 4) {
  return frame(id, text_body(text), version);
}

// The tag: header with `flags` and the body's size, then the body.
inline Bytes tag(const Bytes& body, int version = 4, std::uint8_t flags = 0) {
  return cat({bytes("ID3"), Bytes{static_cast<std::uint8_t>(version), 0, flags},
              synchsafe(static_cast<std::uint32_t>(body.size())), body});
}

}  // namespace kal::test::id3
