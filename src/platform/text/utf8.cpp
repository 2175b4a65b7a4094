/*
 * Decodes, checks, repairs and trims UTF-8 with two separate recognisers. sequence_length yields
 * the code point and serves validation and next_code_point, the step with which the white-space
 * functions and excerpt cross non-ASCII text. maximal_sequence yields only lengths and serves
 * to_utf8_lossy. Both accept the same sequences but differ on ill-formed input: next_code_point
 * gives one U+FFFD per bad byte, to_utf8_lossy one per maximal subpart, so E2 82 at the end of a
 * text gives two or one.
 */
#include "platform/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace kal::platform::text {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view text, std::size_t pos, char32_t& out) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t left = text.size() - pos;
  const unsigned b0 = byte(pos);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  // C0 and C1 are left out, as they could only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // The text ends inside the sequence.
  if (left < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // The smallest value for the length catches overlong forms: E0 80 AF decodes to 0x2F, below
  // 0x800. The other tests catch F4 90 80 80 (0x110000) and ED A0 80 (0xD800).
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  // Written only on success; callers must not read it after a 0.
  out = c;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII eight bytes at a time.
    while (pos + 8 <= text.size()) {
      std::uint64_t word;
      // memcpy, since the position need not be aligned for a 64-bit read.
      std::memcpy(&word, text.data() + pos, 8);
      // The mask is the top bit of each byte, so byte order does not matter. On a hit the code
      // below steps one character and the outer loop tries eight bytes again.
      if ((word & 0x8080808080808080ull) != 0) break;
      pos += 8;
    }
    if (pos >= text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t c;
    const std::size_t len = sequence_length(text, pos, c);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
  char32_t c;
  const std::size_t len = sequence_length(text, pos, c);
  if (len == 0) {
    // One byte is always consumed, so a caller's loop ends on any input.
    ++pos;
    return replacement;
  }
  pos += len;
  return c;
}

std::string utf8_or_latin1(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 4);
  // Through unsigned char, or a negative char would widen to a huge code point. 0xE9 becomes C3
  // A9.
  for (const char c : bytes) append_utf8(text, static_cast<unsigned char>(c));
  return text;
}

// The value is not checked: a surrogate or one above 0x10FFFF would be written as ill-formed
// bytes. U+20AC takes the third branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t maximal_sequence(std::string_view s, std::size_t pos, bool& valid) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  valid = false;
  if (lead < 0x80) {
    valid = true;
    return 1;
  }
  std::size_t need;
  // Bounds of the second byte only, narrowed below for four leads: E0 and F0 to shut out overlong
  // forms, ED surrogates, F4 values above 0x10FFFF. No code point has to be computed.
  unsigned char lo = 0x80, hi = 0xBF;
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
    // A stray continuation byte or an impossible lead is a subpart by itself.
    return 1;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // `i` counts the bytes that fitted so far. For E2 82 41 the loop returns 2, and 41 is then
    // read as a character of its own.
    if (pos + i >= s.size()) return i;
    const unsigned char b = byte(pos + i);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return i;
  }
  valid = true;
  return need + 1;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  std::size_t kept = 0;  // start of the well-formed bytes not yet copied
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    bool valid = false;
    const std::size_t n = maximal_sequence(bytes, pos, valid);
    if (!valid) {
      // Well-formed bytes only move `pos`; they are copied in one piece when a bad subpart, or the
      // end, is met.
      out.append(bytes.substr(kept, pos - kept));
      out.append("\xEF\xBF\xBD");
      kept = pos + n;
    }
    pos += n;
  }
  out.append(bytes.substr(kept));
  return out;
}

bool is_white_space(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t leading_white_space(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  std::size_t pos = 0;
  const char32_t c = next_code_point(text, pos);
  return c != replacement && is_white_space(c) ? pos : 0;
}

// Looks backwards for the lead byte of the last character, then decodes forwards from it.
std::size_t trailing_white_space(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80) return is_white_space(last) ? 1 : 0;
  // Non-ASCII white space is two or three bytes long.
  for (std::size_t len = 2; len <= 3 && len <= text.size(); ++len) {
    const std::size_t start = text.size() - len;
    // A continuation byte cannot start a character; look one byte further back.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;
    std::size_t pos = start;
    const char32_t c = next_code_point(text, pos);
    // The decoded character must reach the very end. For 20 80 the space is found at length 2 but
    // ends one byte early, so the result is 0 and the stray byte stays.
    return pos == text.size() && c != replacement && is_white_space(c) ? len : 0;
  }
  return 0;
}

std::string_view trim(std::string_view text) noexcept {
  while (std::size_t n = leading_white_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

// The pieces are views into `text`, whose bytes must outlive them.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  std::size_t piece_start = 0;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const auto b = static_cast<unsigned char>(text[pos]);
    // Either branch moves `pos` past the character, so `here` is its start and `pos` its end.
    const bool space = b < 0x80 ? (++pos, is_white_space(b)) : is_white_space(next_code_point(text, pos));
    if (space) {
      // In a run of spaces `here` equals piece_start, which drops the empty piece.
      if (here > piece_start) pieces.push_back(text.substr(piece_start, here - piece_start));
      piece_start = pos;
    }
  }
  if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

// The same scan as split_white_space, appending straight to the result instead of building a
// vector. Ill-formed bytes are copied unchanged.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  std::size_t piece_start = 0;
  const auto take = [&](std::size_t end) {
    if (end <= piece_start) return;
    // The space goes before each later piece, so none is left at either end.
    if (!out.empty()) out += ' ';
    out.append(text.substr(piece_start, end - piece_start));
  };
  while (pos < text.size()) {
    const std::size_t here = pos;
    const auto b = static_cast<unsigned char>(text[pos]);
    bool space;
    if (b < 0x80) {
      ++pos;
      space = b == 0x20 || (b >= 0x09 && b <= 0x0D);
    } else {
      space = is_white_space(next_code_point(text, pos));
    }
    if (space) {
      take(here);
      piece_start = pos;
    }
  }
  take(text.size());
  return out;
}

std::string excerpt(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t pos = 0, count = 0;
  while (pos < text.size()) {
    // Tested only while text remains, so a text of exactly max_chars gets no ellipsis.
    if (count == max_chars) {
      out += "\u2026";
      break;
    }
    const char32_t c = next_code_point(text, pos);
    // Re-encoding the decoded value makes the excerpt well-formed even when the input is not.
    append_utf8(out, c == 0 ? U'\u2400' : c);
    ++count;
  }
  return out;
}

char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_visible_ascii(std::string_view text) noexcept {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Also refuses CR, LF, DEL and every byte from 128 up; an empty text passes.
    if (b != '\t' && (b < 32 || b > 126)) return false;
  }
  return true;
}

}  // namespace kal::platform::text
