/*
 * Builds decoding errors through one factory per kind and renders them in two forms, text() for
 * reading and debug() for the variant notation. Errors of the chunk parsers enter through from(),
 * which picks the factory. Neither rendering shows the system error code; it is reachable through
 * source() alone.
 */
#include "core/dsd/decode_error.hpp"

#include "platform/json/debug_text.hpp"

namespace kal::core::dsd {

using entity::audio::ExtractError;

DecodeError DecodeError::io(std::string text, std::error_code code) {
  return DecodeError(Kind::Io, std::move(text), code);
}
DecodeError DecodeError::invalid_format(std::string text) { return DecodeError(Kind::InvalidFormat, std::move(text)); }
DecodeError DecodeError::unsupported_format(std::string text) {
  return DecodeError(Kind::UnsupportedFormat, std::move(text));
}
DecodeError DecodeError::truncated() { return DecodeError(Kind::Truncated, {}); }
DecodeError DecodeError::invalid_config(std::string text) { return DecodeError(Kind::InvalidConfig, std::move(text)); }

// An InvalidTags error with the message "bad size" becomes InvalidFormat, and text() then gives
// "Invalid format: bad size". Only the Io case passes on an error code.
DecodeError DecodeError::from(const ExtractError& error) {
  switch (error.kind()) {
    case ExtractError::Kind::Io: return io(error.message(), error.source());
    case ExtractError::Kind::UnsupportedFormat: return unsupported_format(error.message());
    case ExtractError::Kind::InvalidHeader:
    case ExtractError::Kind::InvalidTags: return invalid_format(error.message());
    // Truncated carries no message here, so whatever text the parser's error held is dropped.
    case ExtractError::Kind::Truncated: break;
  }
  return truncated();
}

std::string DecodeError::text() const {
  switch (kind_) {
    case Kind::Io: return "I/O error: " + message_;
    case Kind::InvalidFormat: return "Invalid format: " + message_;
    case Kind::UnsupportedFormat: return "Unsupported format: " + message_;
    case Kind::InvalidConfig: return "Invalid decoder config: " + message_;
    case Kind::Truncated: break;
  }
  return "File truncated unexpectedly";
}

std::string DecodeError::debug() const {
  // Quoting goes through debug_quoted, so the payload is delimited inside the parentheses.
  const auto with = [this](const char* name) { return std::string(name) + "(" + platform::json::debug_quoted(message_) + ")"; };
  switch (kind_) {
    case Kind::Io: return with("Io");
    case Kind::InvalidFormat: return with("InvalidFormat");
    case Kind::UnsupportedFormat: return with("UnsupportedFormat");
    case Kind::InvalidConfig: return with("InvalidConfig");
    case Kind::Truncated: break;
  }
  return "Truncated";
}

}  // namespace kal::core::dsd
