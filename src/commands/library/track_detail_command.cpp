/*
 * Looks one track up by its id through the repository and returns the mapped view; a failed lookup
 * comes back as the database text behind a fixed prefix.
 */
#include "commands/library/track_detail_command.hpp"

#include "repository/library/library_track_repository.hpp"

namespace kal::commands::library {

Result<mapper::library::TrackDetailView> get_track(const state::AppState& state,
                                                   const std::string& library_track_id) {
  auto track = repository::library::LibraryTrackRepository::find_track_by_id(state.pool, library_track_id);
  if (!track) return fail("Failed to get track : " + track.error().text());
  return std::move(*track);
}

}  // namespace kal::commands::library
