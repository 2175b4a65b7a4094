#pragma once
// Body of get_similar_artists. Blocking (one statement on the pool).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mapper/library/artist_list_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// Up to `limit` (absent: 10; negative: all) artists of the library sharing a
// genre with the artist's albums, in random order.
// Error: "Failed to get similar artists: " + database error.
Result<std::vector<mapper::library::ArtistListView>> get_similar_artists(const state::AppState& state,
                                                                         std::int64_t library_id,
                                                                         const std::string& artist_id,
                                                                         std::optional<std::int64_t> limit);

}  // namespace kal::commands::library
