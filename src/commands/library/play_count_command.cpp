/*
 * Counts plays and stores ratings in the database first, then passes the same event on as feedback
 * keyed by file path. Both calls fail only on their own update: a lookup that fails afterwards
 * shortens the answer or skips the feedback, since the write is already done. The two rating
 * helpers are chained, so the stars sent come from the rounded value that was stored, not from the
 * raw input.
 */
#include "commands/library/play_count_command.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "commands/playback/playback_hooks.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/library/library_track_repository.hpp"

namespace kal::commands::library {

using entity::server::Feedback;
using repository::library::LibraryTrackRepository;

void to_json(nlohmann::ordered_json& json, const PlayCount& c) {
  json = nlohmann::ordered_json::object();
  json["play_count"] = c.play_count;
  json["last_played_at"] = c.last_played_at;
}

std::optional<double> stored_rating(std::optional<double> rating) {
  if (!rating) return std::nullopt;
  // In double, before any integer conversion: 1e308 doubles to infinity.
  const double halves = std::round(2.0 * *rating);
  // Written as a negated range so that NaN, for which both comparisons are false, also gives none.
  if (!(halves >= 1.0 && halves <= 10.0)) return std::nullopt;
  return halves / 2.0;
}

std::uint8_t rating_stars(std::optional<double> stored) {
  if (!stored) return 0;
  // A stored 2.5 is sent as 3 stars and 0.5 as 1.
  return static_cast<std::uint8_t>(std::clamp(std::round(*stored), 0.0, 5.0));
}

Result<std::optional<PlayCount>> mark_track_played(const state::AppState& state, const std::string& path) {
  auto counted = LibraryTrackRepository::count_play(state.pool, path);
  if (!counted) return fail("Compteur d'écoutes : " + counted.error().text());
  if (*counted > 0)
    log::info("♪ Écoute comptée : {}", path);
  else
    log::info("♪ Écoute non comptée, chemin absent de la bibliothèque : {}", path);

  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  // Sent even when no library track was counted.
  playback::send_feedback(state.pool, path, Feedback::scrobble(now.time_since_epoch().count()));

  auto back = LibraryTrackRepository::find_play_counters(state.pool, path);
  if (!back || !*back) return std::optional<PlayCount>();
  return std::optional<PlayCount>(PlayCount{(*back)->play_count, std::move((*back)->last_played_at)});
}

Result<void> set_track_rating(const state::AppState& state, const std::string& track_id,
                              std::optional<double> rating) {
  const std::optional<double> stored = stored_rating(rating);
  if (auto r = LibraryTrackRepository::set_rating(state.pool, track_id, stored); !r)
    return fail("Failed to update rating: " + r.error().text());
  auto path = LibraryTrackRepository::find_path_by_id(state.pool, track_id);
  if (!path || !*path) return {};
  // A cleared rating is sent too, as 0 stars.
  playback::send_feedback(state.pool, std::move(**path), Feedback::rating(rating_stars(stored)));
  return {};
}

}  // namespace kal::commands::library
