#pragma once
// What the search statements share: LIKE patterns built from user text (the
// text searches', in which "%" and "_" keep their wildcard meaning, and the
// escaped ones of statements that write "LIKE ? ESCAPE '\'"), the condition
// on the libraries searched, and the run of the global search's statements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapper/library/search_result.hpp"
#include "platform/db/query.hpp"
#include "platform/icu/fold.hpp"
#include "platform/icu/lower.hpp"

namespace kal::repository::library {

// `text` with "\", "%" and "_" escaped by "\".
inline std::string like_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// The patterns of a text search: "%" + the text + "%", nothing escaped, so
// that "%" and "_" typed keep their wildcard meaning. `folded` (the text in
// kal_fold form) is compared with the kal_fold keys, which finds a name typed
// without its accents and every row the kal_lower forms would find; `lower`
// (the text in kal_lower form), set only when the text holds "_", is compared
// with the kal_lower forms as well: "_" stands for one character, which the
// fold may have made two ("ß" → "ss") or none (a combining mark).
struct SearchPatterns {
  std::string folded;
  std::optional<std::string> lower;
};

inline SearchPatterns search_patterns(std::string_view text) {
  SearchPatterns p{"%" + platform::icu::fold(text) + "%", std::nullopt};
  if (text.find('_') != std::string_view::npos) p.lower = "%" + platform::icu::to_lower(text) + "%";
  return p;
}

// "<column> IN (...)": the libraries of the profile bound to `profile`
// ("?4") whose source matches the one bound to `source` ("?3"): NULL for
// this computer and every enabled media-server account, 0 for this computer
// only, an account's id for that account (enabled or not).
inline std::string library_filter(std::string_view column, std::string_view profile, std::string_view source) {
  std::string out(column);
  out += " IN (SELECT id FROM library WHERE profil_id = ";
  out += profile;
  out += " AND CASE WHEN ";
  out += source;
  out += " IS NULL THEN (server_id IS NULL OR server_id IN (SELECT id FROM media_servers WHERE enabled = 1)) "
         "ELSE COALESCE(server_id, 0) = ";
  out += source;
  out += " END)";
  return out;
}

// The rows of a search statement whose parameters are ?1 the folded pattern,
// ?2 the limit, ?3 the source, ?4 the profile (library_filter(column, "?4",
// "?3")) and, in the statement for patterns with a lower form, ?5 that form.
inline platform::db::DbResult<std::vector<mapper::library::SearchResult>> search_results(
    platform::db::Executor ex, std::string_view sql, const SearchPatterns& patterns, std::int64_t limit,
    std::optional<std::int64_t> source, std::int64_t profil_id) {
  platform::db::Query q(sql);
  q.bind(patterns.folded).bind(limit).bind(source).bind(profil_id);
  if (patterns.lower) q.bind(*patterns.lower);
  return q.fetch_all<mapper::library::SearchResult>(ex, mapper::library::search_result_from_row);
}

}  // namespace kal::repository::library
