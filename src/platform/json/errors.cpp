/*
 * Turns a JSON value, or text from the input, into wording for error messages. unexpected
 * describes the value, and invalid_type and invalid_value put that description in front of what
 * was expected. Strings quoted by debug_quoted and variants named by unknown_variant pass through
 * cut, which bounds how much of them is shown. The functions only return text; reporting the
 * failure is left to the caller.
 */
#include "platform/json/errors.hpp"

#include <fmt/core.h>

#include <charconv>

#include "platform/json/debug_text.hpp"
#include "platform/text/utf8.hpp"

namespace kal::platform::json {
namespace {

constexpr std::size_t quoted_chars = platform::text::quoted_input_chars;

// At most `quoted_chars` characters (UTF-8 sequences) of `text`, "…" when cut.
std::string_view cut(std::string_view text, bool& was_cut) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes don't count, so a cut falls in front of a sequence's first byte and never
    // inside a well-formed one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Compares before counting: text of exactly quoted_chars characters comes back whole, and one
    // more character triggers the cut.
    if (chars++ == quoted_chars) {
      was_cut = true;
      return text.substr(0, i);
    }
  }
  was_cut = false;
  return text;
}

// The shortest digits that read back as the same double, kept recognisable as floating point: 5
// becomes 5.0, while 1e+30 stays as it is. The n in the search set leaves inf and nan alone.
std::string floating(double value) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Cuts before escaping, so the limit counts characters of the input, not of the longer escaped
// text.
std::string debug_quoted(std::string_view whole) {
  bool was_cut = false;
  const std::string_view text = cut(whole, was_cut);
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Bytes of 0x80 and above are copied, which keeps UTF-8 sequences whole; 0x7f is written
        // as a hex escape like the control characters below 0x20.
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  if (was_cut) out += "\u2026";
  out += '"';
  return out;
}

std::string unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    // Kept apart from the signed case: read as std::int64_t, a value above that type's maximum
    // would come out negative.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", floating(value.get<double>()));
    case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "discarded value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

std::string duplicate_field(std::string_view field) { return fmt::format("duplicate field `{}`", field); }

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  bool was_cut = false;
  std::string text = fmt::format("unknown variant `{}{}`, ", cut(variant, was_cut), was_cut ? "\u2026" : "");
  switch (expected.size()) {
    case 0: return text + "there are no variants";
    case 1: return text + fmt::format("expected `{}`", expected[0]);
    case 2: return text + fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
    // Three or more names leave the switch for the comma-separated list below.
    default: break;
  }
  text += "expected one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", expected[i]);
  }
  return text;
}

}  // namespace kal::platform::json
