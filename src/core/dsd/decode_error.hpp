#pragma once
// The error of the DSD decoding side: the container readers and the
// converter. The kind stays beside the text so a caller can branch on it.
#include <expected>
#include <string>
#include <system_error>

#include "entity/audio/extract_error.hpp"

namespace kal::core::dsd {

class DecodeError {
 public:
  enum class Kind { Io, InvalidFormat, UnsupportedFormat, Truncated, InvalidConfig };

  // An I/O failure with its text; `code` is its source, empty for an
  // unexpected end of file.
  static DecodeError io(std::string text, std::error_code code = {});
  static DecodeError invalid_format(std::string text);
  static DecodeError unsupported_format(std::string text);
  static DecodeError truncated();
  static DecodeError invalid_config(std::string text);
  // The fixed mapping of the chunk parsers' errors: Io, UnsupportedFormat
  // and Truncated keep their kind, InvalidHeader and InvalidTags become
  // InvalidFormat; the text is carried over.
  static DecodeError from(const entity::audio::ExtractError& error);

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  std::error_code source() const noexcept { return source_; }

  // "I/O error: …", "Invalid format: …", "Unsupported format: …",
  // "File truncated unexpectedly" or "Invalid decoder config: …".
  std::string text() const;
  // The variant name and its payload: InvalidFormat("…"), Truncated.
  std::string debug() const;

  bool operator==(const DecodeError&) const = default;

 private:
  DecodeError(Kind kind, std::string message, std::error_code source = {})
      : kind_(kind), message_(std::move(message)), source_(source) {}

  Kind kind_;
  std::string message_;
  std::error_code source_;
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

inline std::unexpected<DecodeError> fail(DecodeError error) { return std::unexpected<DecodeError>(std::move(error)); }

}  // namespace kal::core::dsd
