#pragma once
// Composers, derived from the composer tags of the stored tracks: the names a
// tag stands for and the known pictures. Two names are one composer when
// their normalize_name keys are equal.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mapper/library/search_result.hpp"
#include "platform/db/executor.hpp"
#include "service/library/artist_split/rule_cache.hpp"

namespace kal::service::library::composer {

// Placeholders for an unknown or collective composer, compared with a text
// trimmed of white space and in full lower case.
inline constexpr std::array<std::string_view, 14> JUNK_NAMES = {"various",
                                                                "various composers",
                                                                "various artists",
                                                                "unknown",
                                                                "unknown composer",
                                                                "[unknown]",
                                                                "composer information unavailable",
                                                                "n/a",
                                                                "na",
                                                                "-",
                                                                "?",
                                                                "inconnu",
                                                                "divers",
                                                                "compositeurs divers"};

// True when `name`, trimmed and lower-cased, is one of JUNK_NAMES.
bool is_junk(std::string_view name);

// The composers of a tag, in order. A blank tag or a placeholder gives none;
// a tag whose key has a rule gives that rule's names as stored; otherwise
// the tag is cut at ",", ";", "/" and NUL into trimmed names, dropping empty
// pieces, placeholders and names whose key an earlier one had. Pure.
std::vector<std::string> split(std::string_view tag, const artist_split::RuleMap& rules);

// Composer key → picture: the non-empty rows of composer_images, then every
// artist portrait (which wins over a composer picture of the same key). A
// failed read only leaves its entries out; never an empty picture. Blocking.
std::unordered_map<std::string, std::string> photos(platform::db::Executor ex);

// The composers whose name contains `query` (trimmed of white space, full
// lower case on both sides), from the composer tags of the tracks in the
// libraries of the profile and source (see ComposerRepository::search_raw):
// each composer key once, with the library of the first row naming it and
// its photo when one is known; names starting with the query first, then by
// lower-case name; at most `limit`. A blank query gives none without a
// statement. Fails with the search statement's database error only.
// Blocking.
platform::db::DbResult<std::vector<mapper::library::SearchResult>> search(platform::db::Executor ex,
                                                                          std::string_view query, std::int64_t limit,
                                                                          std::int64_t profil_id,
                                                                          std::optional<std::int64_t> source);

}  // namespace kal::service::library::composer
