#pragma once
// What the search statements share: LIKE patterns built from user text, for
// statements that write "LIKE ? ESCAPE '\'" (the text's "%", "_" and "\"
// match themselves), the condition on the libraries searched, and the run of
// the global search's statements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapper/library/search_result.hpp"
#include "platform/db/query.hpp"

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

// "%" + the escaped text + "%": rows whose value contains `text`. The caller
// lower-cases both sides (kal_lower in the statement).
inline std::string contains_pattern(std::string_view text) {
  return "%" + like_escaped(text) + "%";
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

// The rows of a search statement whose parameters are ?1 the pattern, ?2 the
// limit, ?3 the source and ?4 the profile (library_filter(column, "?4", "?3")).
inline platform::db::DbResult<std::vector<mapper::library::SearchResult>> search_results(
    platform::db::Executor ex, std::string_view sql, std::string_view pattern, std::int64_t limit,
    std::optional<std::int64_t> source, std::int64_t profil_id) {
  return platform::db::Query(sql)
      .bind(pattern)
      .bind(limit)
      .bind(source)
      .bind(profil_id)
      .fetch_all<mapper::library::SearchResult>(ex, mapper::library::search_result_from_row);
}

}  // namespace kal::repository::library
