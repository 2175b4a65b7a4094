/*
 * Converts text to ASCII through an ICU transliterator kept once per thread, and answers two
 * character-class questions straight from ICU's property data. to_ascii hands its input back
 * unchanged when it has no transliterator or the text is too long, so callers get no sign that
 * nothing was converted.
 */
#include "platform/icu/transliterate.hpp"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace kal::platform::icu {
namespace {

// A Transliterator must not be used by two threads at once: one per thread.
::icu::Transliterator* thread_transliterator() {
  thread_local std::unique_ptr<::icu::Transliterator> translit = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<::icu::Transliterator> t(::icu::Transliterator::createInstance(
        ::icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
    // A failed build is kept as null for the thread's lifetime: the initialiser runs once per
    // thread, so later calls don't try again.
    if (U_FAILURE(status)) t.reset();
    return t;
  }();
  return translit.get();
}

}  // namespace

std::string to_ascii(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Keeps the cast to int32_t below in range; longer text comes back unchanged.
  if (utf8.size() > 0x3fffffff) return std::string(utf8);
  ::icu::Transliterator* translit = thread_transliterator();
  if (translit == nullptr) return std::string(utf8);
  ::icu::UnicodeString text =
      ::icu::UnicodeString::fromUTF8(::icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  translit->transliterate(text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_alphabetic(char32_t c) noexcept {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_number(char32_t c) noexcept {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace kal::platform::icu
