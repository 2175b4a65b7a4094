#pragma once
// Bodies of the library track list commands. Blocking (statements on the
// pool); read only; errors are the commands' own texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler/command.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The whole library (tags null) as a JSON array written row by row while the
// rows are read. Error: "Failed to get tracks: " + database or serialiser
// error.
Result<handler::JsonText> get_tracks(const state::AppState& state, std::int64_t library_id);

// One page of the filtered, sorted list with its total, as
// {"tracks":[…],"total":N}; count and page come from one read snapshot.
// Error: "Failed to get tracks: " + database error (of the count as well).
Result<handler::JsonText> get_tracks_paginated(const state::AppState& state, std::int64_t library_id,
                                               std::int64_t offset, std::int64_t limit,
                                               const std::optional<std::string>& sort_by,
                                               const std::optional<std::string>& sort_dir,
                                               const std::optional<std::string>& filter,
                                               std::optional<bool> missing_cover,
                                               const std::optional<std::string>& quality,
                                               std::optional<bool> favorites,
                                               const std::optional<std::string>& genre);

// Where each initial letter begins in the same list sorted by title.
// Error: "Failed to get letter offsets: " + database error.
Result<std::vector<mapper::library::LetterOffset>> get_track_letter_offsets(
    const state::AppState& state, std::int64_t library_id, const std::optional<std::string>& sort_dir,
    const std::optional<std::string>& filter, std::optional<bool> missing_cover,
    const std::optional<std::string>& quality, std::optional<bool> favorites,
    const std::optional<std::string>& genre);

}  // namespace kal::commands::library
