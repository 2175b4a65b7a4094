#pragma once
// Unicode to ASCII transliteration ("Any-Latin; Latin-ASCII") and the
// character properties the name keys are built from.
#include <string>
#include <string_view>

namespace kal::platform::icu {

// The ASCII form of UTF-8 text: other scripts are romanised, then accents,
// ligatures and the like are spelled in ASCII ("é" → "e", "æ" → "ae",
// "ß" → "ss", "Москва" → "Moskva"). Characters without an ASCII form may stay
// as they are. Ill-formed UTF-8 is read with U+FFFD in place of bad bytes.
// Thread-safe: each thread uses its own transliterator, built on first use.
// Never fails: without ICU's data the text comes back unchanged.
std::string to_ascii(std::string_view utf8);

// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c) noexcept;

// General category Nd, Nl or No.
bool is_number(char32_t c) noexcept;

}  // namespace kal::platform::icu
