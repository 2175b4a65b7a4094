#pragma once
// The error of the ID3v2 reader and the DSF and DFF extraction. The kind stays
// beside the text so a caller can branch on it; most callers only show text().
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace kal::entity::audio {

class ExtractError {
 public:
  enum class Kind { Io, UnsupportedFormat, InvalidHeader, InvalidTags, Truncated };

  // An I/O failure; `code` is its source, empty for an unexpected end of file.
  static ExtractError io(std::string text, std::error_code code = {});
  static ExtractError io(std::error_code code);
  // The text of an exact read that hit the end of the file.
  static ExtractError unexpected_eof();
  static ExtractError unsupported_format(std::string text);
  static ExtractError invalid_header(std::string text);
  static ExtractError invalid_tags(std::string text);
  static ExtractError truncated();

  Kind kind() const noexcept { return kind_; }
  // What the variant carries (the I/O text for Io, empty for Truncated).
  const std::string& message() const noexcept { return message_; }
  // The source error of Io.
  std::error_code source() const noexcept { return source_; }

  // "I/O error: …", "Unsupported format: …", "Invalid header: …",
  // "Invalid tags: …" or "File truncated unexpectedly".
  std::string text() const;
  // The variant name and its value: InvalidHeader("…"), Truncated.
  std::string debug() const;

  bool operator==(const ExtractError&) const = default;

 private:
  ExtractError(Kind kind, std::string message, std::error_code source = {})
      : kind_(kind), message_(std::move(message)), source_(source) {}

  Kind kind_;
  std::string message_;
  std::error_code source_;
};

template <class T>
using ExtractResult = std::expected<T, ExtractError>;

inline std::unexpected<ExtractError> fail(ExtractError error) {
  return std::unexpected<ExtractError>(std::move(error));
}

}  // namespace kal::entity::audio
