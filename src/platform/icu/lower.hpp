#pragma once
// Unicode case mapping. The one lower-case routine of the program: the SQL
// function kal_lower and every C++ caller go through it, so keys made in SQL
// and in C++ always agree.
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

}  // namespace kal::platform::icu
