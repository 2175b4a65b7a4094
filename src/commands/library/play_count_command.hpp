#pragma once
// Bodies of mark_track_played and set_track_rating. Blocking (statements on
// the pool); plays and ratings of "remote://" tracks also go to their media
// server through playback::send_feedback, which never waits.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The counters of a track after a play.
struct PlayCount {
  std::int64_t play_count = 0;
  std::optional<std::string> last_played_at;  // as stored
};

// {"play_count", "last_played_at"}.
void to_json(nlohmann::ordered_json& json, const PlayCount& count);

// Counts one play of every library track whose file has exactly this path,
// logs whether any was counted, sends a scrobble, and answers the counters
// of the first such track read back, or none (no track, or the read-back
// failed). Error: "Compteur d'écoutes : " + database error of the update.
Result<std::optional<PlayCount>> mark_track_played(const state::AppState& state, const std::string& path);

// The rating in half stars (see stored_rating), then the star feedback.
// An unknown id, or a track without file row, sends nothing.
// Error: "Failed to update rating: " + database error of the update.
Result<void> set_track_rating(const state::AppState& state, const std::string& track_id,
                              std::optional<double> rating);

// round(2 × r) / 2 when that lies in 0.5..5 (halves away from zero), else
// none: 0.25 gives 0.5, 5.2 gives 5, 0.2, 5.3 and 1e308 give none.
std::optional<double> stored_rating(std::optional<double> rating);
// The stored rating to the nearest whole star (halves away from zero), held
// to 0..5; none gives 0.
std::uint8_t rating_stars(std::optional<double> stored);

}  // namespace kal::commands::library
