#pragma once
// Bodies of the artist views. Blocking (one statement on the pool); read
// only; errors are the commands' own texts with the database error.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/handler/command.hpp"
#include "mapper/library/artist_detail_view.hpp"
#include "mapper/library/artist_list_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// Answered as JSON text (the list is long).
// Error: "Failed to get artists: ".
Result<handler::JsonText> get_artists(const state::AppState& state, std::int64_t library_id);

// `library_artist_id`: a library_artists id or an artists id.
// Error: "Failed to get artist: ".
Result<mapper::library::ArtistDetailView> get_artist(const state::AppState& state,
                                                     const std::string& library_artist_id);

}  // namespace kal::commands::library
