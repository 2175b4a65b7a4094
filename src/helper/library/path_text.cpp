#include "helper/library/path_text.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <string_view>

namespace kal::helper::library {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of the maximal ill-formed subpart.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = b(i);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    const std::uint8_t c = b(i + k);
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) break;
  }
  if (k > need) return need + 1;
  bad = k;
  return 0;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(s, i, bad);
    if (n > 0) {
      out.append(s, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

std::string quoted_path(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(s, i, bad);
    if (n == 0) {
      for (std::size_t k = 0; k < bad; ++k)
        out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(s[i + k]));
      i += bad;
      continue;
    }
    if (n == 1) {
      const char c = s[i];
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7f)
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
          else
            out += c;
      }
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace kal::helper::library
