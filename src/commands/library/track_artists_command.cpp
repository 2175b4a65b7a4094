/*
 * Reads the artists of one track through a single repository call, and passes the rows on in the
 * order received or adds a prefix to the database error.
 */
#include "commands/library/track_artists_command.hpp"

#include "repository/library/library_track_artist_repository.hpp"

namespace kal::commands::library {

Result<std::vector<mapper::library::TrackArtistView>> get_track_artists(const state::AppState& state,
                                                                        const std::string& track_id) {
  auto rows = repository::library::LibraryTrackArtistRepository::find_artists_of_track(state.pool, track_id);
  if (!rows) return fail("Failed to get track artists: " + rows.error().text());
  return std::move(*rows);
}

}  // namespace kal::commands::library
