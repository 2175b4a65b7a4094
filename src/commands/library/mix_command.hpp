#pragma once
// Bodies of the mix, genre list and year list commands. Blocking
// (statements on the pool); read only; errors are "<command>: " + the
// database error.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/handler/command.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// A shuffled mix of one kind (see LibraryTrackRepository::find_mix_tracks)
// as a JSON array of track rows; an unknown kind or a missing value gives [].
Result<handler::JsonText> get_mix_tracks(const state::AppState& state, std::int64_t library_id,
                                         const std::string& kind, const std::optional<std::string>& genre,
                                         std::optional<std::int64_t> decennie, std::optional<std::int64_t> annee,
                                         std::int64_t limit);

// Every track of the genre (any letter case), in album order.
Result<handler::JsonText> get_tracks_by_genre(const state::AppState& state, std::int64_t library_id,
                                              const std::string& genre);

// Every track whose year lies in debut..fin, in album order.
Result<handler::JsonText> get_tracks_by_years(const state::AppState& state, std::int64_t library_id,
                                              std::int64_t debut, std::int64_t fin);

}  // namespace kal::commands::library
