#pragma once
// A track's artist credit to its artists, with a snapshot of the rule cache,
// and the multi-valued "ARTISTS" tag that overrides the credit. Pure; any
// thread; never fail.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/library/artist_split/rule_cache.hpp"

namespace kal::repository::library {
struct ArtistRelinkRow;
}

namespace kal::service::library::artist_split {

// The artists of one track, in credit order, without two names of the same
// trimmed lower-case form (the first met is kept). Two or more tag artists
// are the answer as they are; otherwise the credit is cut by split_artists
// and each name whose key has a rule is replaced by the rule's names (which
// are not looked up again).
std::vector<std::string> resolve(std::string_view credit, const std::vector<std::string>& tag_artists,
                                 const RuleMap& rules);

// The values of the custom tags named exactly "ARTISTS", in order, unchanged.
std::vector<std::string> artists_of_custom_tags(
    const std::vector<std::pair<std::string, std::string>>& custom_tags);

// The "ARTISTS" values of a stored track's tags JSON. No tags, text that is
// not a JSON object, no "custom_tags" list or one element of it that is not
// a pair of texts: none.
std::vector<std::string> tag_of_row(const repository::library::ArtistRelinkRow& row);

}  // namespace kal::service::library::artist_split
