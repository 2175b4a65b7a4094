#pragma once
// Body of get_track_artists. Blocking (one statement on the pool).
#include <string>
#include <vector>

#include "mapper/library/track_artist_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The artists credited on the track, in the order their links were made;
// empty for a track without links or an unknown id.
// Error: "Failed to get track artists: " + database error.
Result<std::vector<mapper::library::TrackArtistView>> get_track_artists(const state::AppState& state,
                                                                        const std::string& track_id);

}  // namespace kal::commands::library
