/*
 * Tests header values and error bodies with plain string and JSON lookups, turning malformed input
 * into false or a fallback text. fetch_into calls is_error_document and then error_document_text
 * to replace an answer without audio by a message, and fetch_block relies on range_matches before
 * it caches a block.
 */
#include "core/podcast/download/head.hpp"

#include <charconv>
#include <exception>

#include "platform/icu/charset.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast::download {

namespace {

// The whole of `text` as a decimal number.
bool whole_number(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  // from_chars takes no leading space or "+", reports overflow through `err`, and stops at the
  // first other character, so "12x" fails on the `end` test.
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), out);
  return err == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool is_error_document(std::string_view content_type) {
  if (!platform::text::is_visible_ascii(content_type)) return false;
  std::string type(content_type);
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The search covers the whole value, so a type such as "application/problem+json" counts too.
  return type.find("json") != std::string::npos || type.find("xml") != std::string::npos ||
         type.starts_with("text/html");
}

std::string error_document_text(std::string_view body, std::string_view content_type) {
  auto parsed = platform::json::parse(
      platform::icu::decode_charset(body, platform::icu::content_type_charset(content_type)));
  if (!parsed) return not_audio_text;
  try {
    const auto pointer = platform::json::Json::json_pointer("/subsonic-response/error/message");
    if (parsed->contains(pointer) && parsed->at(pointer).is_string()) return parsed->at(pointer).get<std::string>();
  } catch (const std::exception&) {
  }
  return not_audio_text;
}

bool range_matches(std::string_view value, std::uint64_t first, std::uint64_t last, std::uint64_t total) {
  if (!platform::text::is_visible_ascii(value)) return false;
  const std::size_t slash = value.rfind('/');
  if (slash == std::string_view::npos) return false;
  std::string_view size = value.substr(slash + 1);
  if (size.starts_with('+')) size.remove_prefix(1);
  std::uint64_t t = 0;
  // An unknown total written as "*" is no number, so the value is refused. "bytes
  // 262144-524287/1000000" passes only for first 262144, last 524287 and total 1000000.
  if (!whole_number(size, t) || t != total) return false;
  std::string_view span = value.substr(0, slash);
  if (!span.starts_with("bytes ")) return false;
  span.remove_prefix(6);
  const std::size_t dash = span.find('-');
  if (dash == std::string_view::npos) return false;
  std::uint64_t a = 0, b = 0;
  return whole_number(span.substr(0, dash), a) && whole_number(span.substr(dash + 1), b) && a == first &&
         b == last;
}

}  // namespace kal::core::podcast::download
