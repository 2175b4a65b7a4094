#pragma once
// Unicode case mapping. The one lower-case routine of the program: the SQL
// function kal_lower and every C++ caller go through it, so keys made in SQL
// and in C++ always agree.
#include <cstddef>
#include <string>
#include <string_view>

namespace kal::platform::icu {

// Full lower case of UTF-8 text in the root locale ("É" → "é", "İ" → "i̇").
// Ill-formed bytes are copied as they are. Never fails: should ICU refuse the
// text, it comes back unchanged.
// Thread-safe.
std::string to_lower(std::string_view utf8);

// Full upper case in the root locale ("ß" → "SS"), under the same rules.
std::string to_upper(std::string_view utf8);

// Full lower case of one character taken alone (no context, root locale):
// writes its one to three code points to `out` and answers how many ("İ" →
// "i" + U+0307). Without ICU's answer the character itself. No allocation;
// thread-safe.
std::size_t lower_code_point(char32_t c, char32_t (&out)[3]) noexcept;

// The Unicode Lowercase property.
bool is_lowercase(char32_t c) noexcept;

}  // namespace kal::platform::icu
