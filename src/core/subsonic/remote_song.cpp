/*
 * Writes a `RemoteSong` as one line of debug text and derives its fingerprint from that text.
 * `written` goes through the fields in a fixed order, sending strings through `quoted`, fractions
 * through `debug_double` and optional fields through `optional_value`. `debug_text` shows the full
 * record; `fingerprint` hashes the form without rating and favourite mark. Since the hash covers
 * the exact characters, a change to a field name, the order, the spacing or the escaping changes
 * the fingerprints.
 */
#include "core/subsonic/remote_song.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

#include "helper/library/image_digest.hpp"

namespace kal::core::subsonic::catalog {
namespace {

// The code point of UTF-8 `text` at `i` and its length in bytes. A byte that
// does not start a valid sequence comes alone, as its byte value, with
// `valid` false.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t i, bool& valid) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  valid = true;
  if (b0 < 0x80) return {b0, 1};
  // The first byte gives the length. 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could
  // only start overlong forms, so these get 0 and count as invalid.
  std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  // The last test catches a sequence cut off by the end of the text, before the loop would read
  // past it.
  if (length == 0 || b0 > 0xF4 || i + length > text.size()) {
    valid = false;
    return {b0, 1};
  }
  // Keeps the payload bits of the first byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
  // For C3 A9 that is 3, and 3 << 6 | 0x29 gives U+00E9.
  char32_t cp = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      valid = false;
      return {b0, 1};
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Two-byte forms need no test here, as the 0xC2 limit has already ruled out their overlong
  // cases.
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    return {b0, 1};
  }
  return {cp, length};
}

// Printable: everything but the C0 and C1 controls, DEL, the line and
// paragraph separators, the byte-order mark and the non-characters U+FFFE/F.
bool printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  // The mask ignores the plane, so the last two code points of every plane match: 0x1FFFF & 0xFFFE
  // is 0xFFFE.
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  return true;
}

void quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    bool valid = true;
    const auto [cp, length] = next_code_point(text, i, valid);
    if (!valid) {
      // A stray byte: written as its value, never as raw invalid UTF-8.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<std::uint32_t>(cp));
    } else if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == 0) {
      out += "\\0";
    } else if (!printable(cp)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  out.push_back('"');
}

// `write` gets the output and the bare value, so one template serves text, integers and fractions:
// a present year 1999 becomes "Some(1999)", an absent one "None".
template <class T, class Write>
void optional_value(std::string& out, const std::optional<T>& value, Write write) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  write(out, *value);
  out.push_back(')');
}

void text_value(std::string& out, const std::string& text) { quoted(out, text); }
template <class T>
void integer_value(std::string& out, const T& value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
void double_value(std::string& out, const double& value) { out += debug_double(value); }

}  // namespace

std::string debug_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const double magnitude = std::fabs(value);
  std::array<char, 64> buffer{};
  // Zero is excluded by hand, being below 1e-4 as well; it therefore prints as "0.0" and not in
  // exponent form.
  const bool exponent = magnitude >= 1e16 || (magnitude != 0 && magnitude < 1e-4);
  // Without a precision, `to_chars` writes the shortest digits that read back as the same value,
  // and it ignores the locale, so the text doesn't vary with the user's settings.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer.data(), error == std::errc() ? end : buffer.data());
  if (exponent) {
    // "1e+16" → "1e16", "1.5e-05" → "1.5e-5".
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    std::string_view power = std::string_view(text).substr(e + 1);
    bool negative = false;
    if (!power.empty() && (power.front() == '+' || power.front() == '-')) {
      negative = power.front() == '-';
      power.remove_prefix(1);
    }
    while (power.size() > 1 && power.front() == '0') power.remove_prefix(1);
    return mantissa + "e" + (negative ? "-" : "") + std::string(power);
  }
  // Keeps a whole number recognisable as a fraction type: 3 is written "3.0", while 0.5 stays as
  // it is.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// The debug text; without the rating and favourite mark (as absent and
// false) when `marks` is false.
static std::string written(const RemoteSong& s, bool marks) {
  std::string out;
  out.reserve(512);
  out += "RemoteSong { id: ";
  quoted(out, s.id);
  // Writes the separator and name; the comma operator in the lines below ensures this happens
  // before the value is added.
  const auto field = [&out](std::string_view name) {
    out += ", ";
    out += name;
    out += ": ";
  };
  field("album_id"), optional_value(out, s.album_id, text_value);
  field("title"), quoted(out, s.title);
  field("artist"), optional_value(out, s.artist, text_value);
  field("album"), optional_value(out, s.album, text_value);
  field("album_artist"), optional_value(out, s.album_artist, text_value);
  field("year"), optional_value(out, s.year, integer_value<std::int64_t>);
  field("genre"), optional_value(out, s.genre, text_value);
  field("track"), optional_value(out, s.track, integer_value<std::uint16_t>);
  field("disc"), optional_value(out, s.disc, integer_value<std::uint16_t>);
  field("duration"), optional_value(out, s.duration, double_value);
  field("bit_rate"), optional_value(out, s.bit_rate, integer_value<std::uint32_t>);
  field("bit_depth"), optional_value(out, s.bit_depth, integer_value<std::uint32_t>);
  field("sampling_rate"), optional_value(out, s.sampling_rate, integer_value<std::uint32_t>);
  field("channels"), optional_value(out, s.channels, integer_value<std::uint32_t>);
  field("suffix"), optional_value(out, s.suffix, text_value);
  field("size"), optional_value(out, s.size, integer_value<std::int64_t>);
  field("cover_art"), optional_value(out, s.cover_art, text_value);
  // With `marks` false the field is still written, as "None", so the text keeps the same shape.
  field("user_rating"), optional_value(out, marks ? s.user_rating : std::nullopt, double_value);
  // Groups as `out += ((marks && s.starred) ? "true" : "false")`, since the assignment binds
  // weaker than the condition.
  field("starred"), out += marks && s.starred ? "true" : "false";
  field("server_path"), optional_value(out, s.server_path, text_value);
  out += " }";
  return out;
}

std::string debug_text(const RemoteSong& song) { return written(song, true); }

// Two records that differ only in rating or favourite mark get the same fingerprint; a difference
// in title, size or server path changes the hashed text.
std::string RemoteSong::fingerprint() const { return helper::library::md5_hex(written(*this, false)); }

}  // namespace kal::core::subsonic::catalog
