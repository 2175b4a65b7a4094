#pragma once
// The search fold: the form both sides of a text search are compared in, so
// that a name typed without its accents finds it ("Émile Brûlé" and
// "emile brule" both give "emile brule", "Ødegaard" gives "odegaard",
// "Straße" gives "strasse"). The SQL function kal_fold and every C++ caller go
// through it, so keys stored by SQL and queries folded in C++ agree.
#include <string>
#include <string_view>

namespace kal::platform::icu {

// Latin letters lose their accents (canonical decomposition, combining marks
// removed, also marks that follow a Latin letter in decomposed text); the
// Latin letters that do not decompose are spelled as ICU's "Latin-ASCII"
// transliteration spells them ("ø" → "o", "æ" → "ae", "ß" → "ss", "ł" → "l",
// "þ" → "th"); then the whole text goes through to_lower. Other scripts are
// only lower-cased ("東京" stays, "Σ" → "σ"). ASCII text takes a path without
// ICU. Ill-formed bytes are copied as they are. Never fails; thread-safe.
std::string fold(std::string_view utf8);

// What fold spells a Latin letter without canonical decomposition as
// ("Ø" → "O", "ß" → "ss"), before lower case; empty for any other character.
std::string_view latin_letter_spelling(char32_t c) noexcept;

}  // namespace kal::platform::icu
