/*
 * Turns bytes in a declared character set into UTF-8 and finds that declaration in a Content-Type
 * value. Decoding goes through ICU in two steps, bytes to UTF-16 and UTF-16 to UTF-8. Whenever ICU
 * cannot open the converter or a step fails, the original bytes are read as lossy UTF-8 instead,
 * so a caller gets text rather than an error.
 */
#include "platform/icu/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "platform/text/utf8.hpp"

namespace kal::platform::icu {

namespace {

// Lets unique_ptr close the converter on each of the early returns.
struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

bool is_utf8_name(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

std::string decode_charset(std::string_view bytes, std::string_view charset) {
  if (charset.empty() || is_utf8_name(charset) || bytes.empty()) return text::to_utf8_lossy(bytes);
  UErrorCode status = U_ZERO_ERROR;
  // ucnv_open needs a terminated string, which a string_view does not promise.
  const std::string name(charset);
  std::unique_ptr<UConverter, CloseConverter> converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !converter) return text::to_utf8_lossy(bytes);
  // Undecodable bytes become U+FFFD (ICU's default substitution).
  std::vector<UChar> units(bytes.size() * 2 + 16);
  // ICU calls do nothing when the status passed in is already a failure, so each step starts from
  // a fresh one.
  status = U_ZERO_ERROR;
  const int32_t count = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return text::to_utf8_lossy(bytes);
  // One UTF-16 unit needs at most 3 bytes of UTF-8 (a surrogate pair takes 4 for its two units),
  // plus one for the terminator: 100 units get 301 bytes.
  std::string out(static_cast<std::size_t>(count) * 3 + 1, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, units.data(), count, 0xFFFD, nullptr,
                     &status);
  if (U_FAILURE(status)) return text::to_utf8_lossy(bytes);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string content_type_charset(std::string_view content_type) {
  const std::string lower = text::ascii_lower(content_type);
  std::size_t at = 0;
  // Positions found in the lowered copy are used on content_type too, so the value keeps its case.
  // In "text/html; charset=x" the name is at 11, `before` steps back to 10 behind the ";" and
  // `after` stops at the "=" at 18.
  while ((at = lower.find("charset", at)) != std::string::npos) {
    // A parameter's name: after ";" and blanks, then "=".
    std::size_t before = at;
    while (before > 0 && (lower[before - 1] == ' ' || lower[before - 1] == '\t')) --before;
    std::size_t after = at + 7;
    while (after < lower.size() && (lower[after] == ' ' || lower[after] == '\t')) ++after;
    // Skips a match inside another name or value, such as "x-charset=", and searches on behind it.
    if (before == 0 || lower[before - 1] != ';' || after >= lower.size() || lower[after] != '=') {
      at += 7;
      continue;
    }
    std::string_view value = content_type.substr(after + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      // Without a closing quote find gives npos, and the rest of the value is taken.
      return std::string(value.substr(0, value.find('"')));
    }
    value = value.substr(0, value.find_first_of("; \t"));
    return std::string(value);
  }
  return {};
}

}  // namespace kal::platform::icu
