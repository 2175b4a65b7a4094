#pragma once
// When two names are the same, how a name sorts, how an artist credit breaks
// into artists, what a year tag means. Pure functions over UTF-8 text: no
// state, no failure, callable from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::helper::string {

// Comparison key of an artist, album or track name: trimmed, lower case, one
// leading article removed, in ASCII, letters, numbers and single spaces only
// ("The Silver Lanterns" → "silver lanterns", "Café Noir & Co." →
// "cafe noir co"). A name with no letter or number keeps its own characters,
// lower case with white space collapsed ("!!!" → "!!!"), so such names do not
// all share one key; blank input gives "".
std::string normalize_name(std::string_view name);

// Sort form: a leading article moves to the end ("The Silver Lanterns" →
// "Silver Lanterns, The"); otherwise the trimmed name.
std::string normalize_sort_name(std::string_view name);

// The artists of one credit, in credit order, each non-empty and trimmed:
// split at NUL, else ";", else " / ", else once at a "feat."-style or "vs."
// separator, else at "," when every part has two words and there is no "&".
std::vector<std::string> split_artists(std::string_view credit);

// The four-digit year that begins a year or date tag ("2019-05-12" → "2019"),
// or nothing.
std::optional<std::string> normalize_year(std::optional<std::string> value);

namespace detail {
// normalize_name without the ASCII fast path (every step through ICU); for tests.
std::string normalize_name_unicode(std::string_view name);
}  // namespace detail

}  // namespace kal::helper::string
