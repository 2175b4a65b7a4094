#pragma once
// Bodies of get_library_tag_keys and get_track_locations. Blocking
// (statements on the pool); read only.
#include <cstdint>
#include <string>
#include <vector>

#include "entity/library/library_track.hpp"
#include "mapper/library/tag_column_candidate.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The tag keys the library's tracks fill, with how often, most filled
// first. Nothing is cached: every call reads every tags text.
// Error: "Failed to read tags: " + database error.
Result<std::vector<mapper::library::TagColumnCandidate>> get_library_tag_keys(const state::AppState& state,
                                                                              std::int64_t library_id);

// The tracks of these file paths, one row per library track. More paths than
// one statement may bind fail. Error: "Failed to locate tracks: " + database
// error.
Result<std::vector<entity::library::TrackLocation>> get_track_locations(const state::AppState& state,
                                                                        const std::vector<std::string>& paths);

}  // namespace kal::commands::library
