/*
 * The factories are the way to make an error, as the constructor is private; text() then words it
 * for display and debug() shows the kind with its quoted message. A new kind needs a factory and a
 * case in both switches.
 */
#include "entity/audio/extract_error.hpp"

namespace kal::entity::audio {
namespace {

// A text as a double-quoted literal with quotes, backslashes and control
// characters escaped.
std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative, pass the <
        // 0x20 test and be escaped, breaking UTF-8 text that should go through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10) out += hex[static_cast<unsigned char>(c) >> 4];
          out += hex[static_cast<unsigned char>(c) & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

ExtractError ExtractError::io(std::string text, std::error_code code) {
  return ExtractError(Kind::Io, std::move(text), code);
}

ExtractError ExtractError::io(std::error_code code) { return ExtractError(Kind::Io, code.message(), code); }

// No code is passed, so source() tests false here; check kind() to recognise an I/O error.
ExtractError ExtractError::unexpected_eof() { return ExtractError(Kind::Io, "unexpected end of file"); }

ExtractError ExtractError::unsupported_format(std::string text) {
  return ExtractError(Kind::UnsupportedFormat, std::move(text));
}

ExtractError ExtractError::invalid_header(std::string text) {
  return ExtractError(Kind::InvalidHeader, std::move(text));
}

ExtractError ExtractError::invalid_tags(std::string text) {
  return ExtractError(Kind::InvalidTags, std::move(text));
}

ExtractError ExtractError::truncated() { return ExtractError(Kind::Truncated, {}); }

std::string ExtractError::text() const {
  switch (kind_) {
    case Kind::Io: return "I/O error: " + message_;
    case Kind::UnsupportedFormat: return "Unsupported format: " + message_;
    case Kind::InvalidHeader: return "Invalid header: " + message_;
    case Kind::InvalidTags: return "Invalid tags: " + message_;
    // Leaves the switch for the return below, which also covers a value outside the enum. With no
    // default label, compilers can warn about a kind that was left out.
    case Kind::Truncated: break;
  }
  return "File truncated unexpectedly";
}

std::string ExtractError::debug() const {
  switch (kind_) {
    case Kind::Io: return "Io(" + quoted_literal(message_) + ")";
    // The message is escaped, so bad "x" prints as UnsupportedFormat("bad \"x\"").
    case Kind::UnsupportedFormat: return "UnsupportedFormat(" + quoted_literal(message_) + ")";
    case Kind::InvalidHeader: return "InvalidHeader(" + quoted_literal(message_) + ")";
    case Kind::InvalidTags: return "InvalidTags(" + quoted_literal(message_) + ")";
    case Kind::Truncated: break;
  }
  return "Truncated";
}

}  // namespace kal::entity::audio
