#pragma once
// Bodies of the track lists by album, artist, folder and path. Blocking
// (statements on the pool); read only; errors are the commands' own texts
// with the database error.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/handler/command.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// Error: "Failed to get album tracks: ".
Result<handler::JsonText> get_tracks_by_album(const state::AppState& state, std::int64_t library_id,
                                              const std::string& library_album_id);

// Error: "Failed to get artist tracks: ".
Result<handler::JsonText> get_tracks_by_artist(const state::AppState& state, std::int64_t library_id,
                                               const std::string& artist_id);

// {"tracks":[…],"total":N}; limit 20 and offset 0 when absent. The count
// runs on a second pooled connection beside the page; the first failure
// answers and the other statement's result is dropped.
// Error: "Failed to get artist tracks: ".
Result<handler::JsonText> get_tracks_by_artist_paginated(const state::AppState& state, std::int64_t library_id,
                                                         const std::string& artist_id,
                                                         std::optional<std::int64_t> limit,
                                                         std::optional<std::int64_t> offset);

// Error: "Failed to get tracks by dir: ".
Result<handler::JsonText> get_tracks_by_dir(const state::AppState& state, std::int64_t library_id,
                                            const std::string& dir_id);

// Error: "Failed to get tracks under path: ".
Result<handler::JsonText> get_tracks_under_path(const state::AppState& state, std::int64_t library_id,
                                                const std::string& path);

}  // namespace kal::commands::library
