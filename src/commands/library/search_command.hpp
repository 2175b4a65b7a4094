#pragma once
// Body of search, the global search over the libraries of a profile.
// Blocking (four searches on the pool, one after the other).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mapper/library/search_result.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// Entries per category for a requested limit (absent: 10), clamped to
// [0, max_limit] first: tracks (L + 1) / 2, albums max(1, 3L / 10), artists
// and composers max(1, 2L / 10).
struct SearchLimits {
  std::int64_t tracks = 0;
  std::int64_t albums = 0;
  std::int64_t artists = 0;
  std::int64_t composers = 0;
};
inline constexpr std::int64_t max_limit = 200;
SearchLimits search_limits(std::optional<std::int64_t> limit);

// Tracks (by title or credit), albums (by title), artists and composers (by
// name) whose text contains the query, compared in full lower case; "%",
// "_" and "\" in the query match themselves. `source_id`: absent for this
// computer and the enabled media-server accounts, 0 for this computer, else
// that account. Errors, each + database error: "Failed to search tracks: ",
// "Failed to search albums: ", "Failed to search artists: ",
// "Failed to search composers: ".
Result<std::vector<mapper::library::SearchResult>> search(const state::AppState& state, const std::string& query,
                                                          std::optional<std::int64_t> limit,
                                                          std::int64_t profil_id,
                                                          std::optional<std::int64_t> source_id);

}  // namespace kal::commands::library
