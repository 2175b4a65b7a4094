#include "platform/json/append.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/json/json.hpp"

namespace kal::platform::json {
namespace {

// The length of the well-formed UTF-8 sequence starting at `at` (its first
// byte at least 0x80), or 0 when it is not one (Unicode table 3-7: no
// overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t sequence_length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto tail = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < s.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(at);
  if (lead >= 0xc2 && lead <= 0xdf) return tail(at + 1, 0x80, 0xbf) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
    return tail(at + 1, low, high) && tail(at + 2, 0x80, 0xbf) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
    return tail(at + 1, low, high) && tail(at + 2, 0x80, 0xbf) && tail(at + 3, 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

// The two-character escapes; 0 where a control character is written \u00XX.
constexpr std::array<char, 32> short_escapes = [] {
  std::array<char, 32> table{};
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

// Whether any of the eight bytes of `w` asks for more than a copy: a byte
// of 0x80 or above, a control character, a quote or a backslash. Exact for
// the word as a whole (each test has false marks only above a true one).
bool needs_care(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  return ((w & highs) | below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) != 0;
}

}  // namespace

bool append_string(std::string& out, std::string_view s) {
  constexpr char hex[] = "0123456789abcdef";
  // Written through a pointer into room for every byte escaped in two
  // characters; only a \u00XX escape (six) may ask for more.
  const std::size_t start = out.size();
  out.resize(start + 2 * s.size() + 2);
  char* d = out.data() + start;
  const auto room_for = [&](std::size_t extra) {
    const std::size_t at = static_cast<std::size_t>(d - out.data());
    if (at + extra > out.size()) out.resize(at + extra);
    d = out.data() + at;
  };
  *d++ = '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight plain bytes at a time; a word holding anything else goes by the
    // byte steps below, one character, then the words again.
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      if (!needs_care(word)) {
        std::memcpy(d, &word, sizeof word);
        d += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = sequence_length(s, i);
      if (n == 0) {
        out.resize(start);
        return false;
      }
      std::memcpy(d, s.data() + i, n);
      d += n;
      i += n;
      continue;
    }
    ++i;
    if (c >= 0x20 && c != '"' && c != '\\') {
      *d++ = static_cast<char>(c);
    } else if (c == '"' || c == '\\') {
      *d++ = '\\';
      *d++ = static_cast<char>(c);
    } else if (short_escapes[c] != 0) {
      *d++ = '\\';
      *d++ = short_escapes[c];
    } else {
      room_for(6 + 2 * (s.size() - i) + 1);
      const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
      std::memcpy(d, escape, sizeof escape);
      d += sizeof escape;
    }
  }
  *d++ = '"';
  out.resize(static_cast<std::size_t>(d - out.data()));
  return true;
}

void append_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The serialiser's own conversion, so the digits are the ones dump() writes.
  std::array<char, 64> buffer{};
  const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

}  // namespace kal::platform::json
