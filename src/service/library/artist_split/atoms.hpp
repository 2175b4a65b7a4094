#pragma once
// The ambiguous separators of an artist credit (comma, slash, "&", "+",
// " x ", " and ", " et "): where a credit may name several artists, and the
// ways of regrouping its pieces. Pure functions over UTF-8 text; never fail.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kal::service::library::artist_split {

// Matched without regard to ASCII letter case; the longest wins at one place.
inline constexpr std::array<std::string_view, 8> SEPARATORS = {", ",  ",",   "/",     " & ",
                                                               " + ", " x ", " and ", " et "};

// A credit cut at the separators. When cut, separators[i] is the text that
// stood between atoms[i] and atoms[i + 1], as written in the credit; when not
// cut, atoms holds the trimmed credit alone and separators is empty.
struct Atoms {
  std::vector<std::string> atoms;
  std::vector<std::string> separators;
};

// Atoms are trimmed of Unicode white space. A separator at the very start or
// right after the previous one is not a cut; a cut that would leave an empty
// atom is discarded whole (one atom, the trimmed credit).
Atoms atoms(std::string_view credit);

// True when the name holds at least one cut.
bool doubtful(std::string_view name);

// One way of cutting n atoms into groups of consecutive atoms: (first, last)
// index pairs, both inclusive, in credit order.
using Composition = std::vector<std::pair<std::size_t, std::size_t>>;

// Every cutting into at least two groups, fewest groups first, then in the
// order of the cut masks. n < 2 or n > 32 gives none. Grows as 2^(n-1).
std::vector<Composition> compositions(std::size_t n);

// Each group's atoms joined by the separators that stood between them,
// trimmed. Indexes must be within `parts` (and `separators` one shorter).
std::vector<std::string> group_names(const Composition& composition, const std::vector<std::string>& parts,
                                     const std::vector<std::string>& separators);

}  // namespace kal::service::library::artist_split
