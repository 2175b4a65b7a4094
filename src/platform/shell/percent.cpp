/*
 * Copies text while checking it as UTF-8, so the result is valid UTF-8 whatever bytes come in.
 */
#include "platform/shell/percent.hpp"

namespace kal::platform::shell {

std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      // The narrowed second byte rules out overlong forms (E0, F0), surrogates (ED) and values
      // above U+10FFFF (F4).
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < n) {
      unsigned char b = s[j];
      if (got == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(in.substr(i, j - i));
    } else {
      out += replacement;
    }
    // Resumes at the byte that broke the sequence, not after it: F0 9F 41 gives one U+FFFD and
    // then "A", while E0 80 80 gives three U+FFFD.
    i = j;
  }
  return out;
}

}  // namespace kal::platform::shell
