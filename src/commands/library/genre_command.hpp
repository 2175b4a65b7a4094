#pragma once
// Bodies of get_genres and get_mix_genres. Blocking (statements on the pool).
#include <cstdint>
#include <vector>

#include "mapper/library/genre_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The library's genre cards, most tracks first; an unknown library gives none.
// Error: "Failed to get genres: " + database error.
Result<std::vector<mapper::library::GenreView>> get_genres(const state::AppState& state, std::int64_t library_id);

// The genres with at least 30 tracks by at least 5 distinct main artists.
// Error: "get_mix_genres: " + database error.
Result<std::vector<mapper::library::GenreMix>> get_mix_genres(const state::AppState& state,
                                                               std::int64_t library_id);

}  // namespace kal::commands::library
