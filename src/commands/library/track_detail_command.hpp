#pragma once
// Body of get_track. Blocking (one statement on the pool); read only.
#include <string>

#include "mapper/library/track_detail_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The track of that exact id, whatever its library. Error: "Failed to get
// track : " + database error (the row-not-found text when no track has it).
Result<mapper::library::TrackDetailView> get_track(const state::AppState& state, const std::string& library_track_id);

}  // namespace kal::commands::library
