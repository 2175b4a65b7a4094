/*
 * Turns any UTF-8 text into one file name in fixed stages: code points are mapped or dropped, runs
 * of spaces and hyphens collapse, the ends are trimmed, a device name gets its prefix, and the
 * byte limit comes last. Each stage works on what the one before left, so their order is part of
 * the result.
 */
#include "core/tag_pattern/sanitize.hpp"

#include "platform/text/utf8.hpp"

namespace kal::core::tag_pattern {
namespace text = platform::text;

namespace {

std::string mapped(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t pos = 0; pos < input.size();) {
    const char32_t c = text::next_code_point(input, pos);
    switch (c) {
      case U'"':
      case U'*':
      case U'<':
      case U'>':
      case U'?':
        break;
      case U'/':
      case U'\\':
      case U':':
      case U'|':
        out += " - ";
        break;
      default:
        if (c < 0x20)
          out += ' ';
        else
          text::append_utf8(out, c);
    }
  }
  return out;
}

// Bytes: every character that matters here is ASCII, and UTF-8 continuation
// bytes never equal one.
std::string collapsed(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  // A space leaves `hyphen` set, so hyphens parted only by spaces merge too: "a::b" is mapped to
  // "a -  - b" and comes out as "a - b".
  bool space = false;
  bool hyphen = false;
  for (char c : input) {
    if (c == ' ' || c == '\t') {
      if (space) continue;
      out += ' ';
      space = true;
    } else if (c == '-') {
      if (hyphen) continue;
      out += '-';
      hyphen = true;
      space = false;
    } else {
      out += c;
      space = false;
      hyphen = false;
    }
  }
  return out;
}

std::string_view trim_hyphens(std::string_view s) {
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return s;
}

std::string_view trim_trailing_dots(std::string_view s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

std::string_view trim_start(std::string_view s) {
  while (const auto n = text::leading_white_space(s)) s.remove_prefix(n);
  return s;
}

// Only the part before the first dot counts, in any case: "Con.tar.gz" and "lpt9" match, "com0"
// and "com10" do not.
bool reserved(std::string_view name) {
  std::string head(name.substr(0, name.find('.')));
  head = text::ascii_lower(head);
  if (head == "con" || head == "prn" || head == "aux" || head == "nul") return true;
  return head.size() == 4 && (head.starts_with("com") || head.starts_with("lpt")) && head[3] >= '1' &&
         head[3] <= '9';
}

}  // namespace

std::string component(std::string_view input) {
  const std::string step2 = collapsed(mapped(input));
  std::string_view s = text::trim(trim_hyphens(text::trim(step2)));
  s = trim_start(trim_trailing_dots(s));
  std::string out(s);
  if (reserved(out)) out.insert(0, "_");
  if (out.size() > max_component_bytes) {
    // out[cut] is the first byte dropped. While it is a continuation byte the cut lies inside a
    // character and moves back: a two-byte character at 254 and 255 moves it to 254.
    std::size_t cut = max_component_bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = std::string(trim_trailing_dots(std::string_view(out).substr(0, cut)));
  }
  return out;
}

}  // namespace kal::core::tag_pattern
