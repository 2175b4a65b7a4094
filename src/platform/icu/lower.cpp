#include "platform/icu/lower.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>

namespace kal::platform::icu {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};

// One case map per thread: a UCaseMap must not be shared between threads.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) m = nullptr;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(m);
  }();
  return map.get();
}

}  // namespace

namespace {

using Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view utf8, Mapper mapper, char from, char to) {
  if (utf8.empty()) return {};
  // ASCII maps byte by byte with the same result, without ICU: most names,
  // paths and tag values are ASCII, and kal_lower runs on every row a rule reads.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
    return out;
  }
  if (utf8.size() > 0x3fffffff) return std::string(utf8);
  UCaseMap* map = root_case_map();
  if (map == nullptr) return std::string(utf8);
  // Case mapping rarely grows text; one retry covers the cases where it does.
  std::string out(utf8.size() + utf8.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = mapper(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                             static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status) || n < 0) return std::string(utf8);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(utf8);
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  return map_case(utf8, ucasemap_utf8ToLower, 'A', 'a');
}

std::string to_upper(std::string_view utf8) {
  return map_case(utf8, ucasemap_utf8ToUpper, 'a', 'A');
}

std::size_t lower_code_point(char32_t c, char32_t (&out)[3]) noexcept {
  out[0] = c;
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 1;
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(lower, 8, source, length, "", &status);
  if (U_FAILURE(status) || n <= 0 || n > 8) return 1;
  std::size_t count = 0;
  for (int32_t at = 0; at < n && count < 3;) {
    UChar32 cp;
    U16_NEXT(lower, at, n, cp);
    out[count++] = static_cast<char32_t>(cp);
  }
  return count;
}

bool is_lowercase(char32_t c) noexcept {
  return c <= 0x10ffff && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

}  // namespace kal::platform::icu
