/*
 * Fetches artists related to a given one through a single repository call and passes the rows on
 * unchanged.
 */
#include "commands/library/similar_artists_command.hpp"

#include "repository/library/library_artist_repository.hpp"

namespace kal::commands::library {

Result<std::vector<mapper::library::ArtistListView>> get_similar_artists(const state::AppState& state,
                                                                         std::int64_t library_id,
                                                                         const std::string& artist_id,
                                                                         std::optional<std::int64_t> limit) {
  // The default replaces only an absent limit; zero and negative values reach the repository as
  // they are.
  auto rows = repository::library::LibraryArtistRepository::find_similar_artists(
      state.pool, library_id, artist_id, limit.value_or(10));
  if (!rows) return fail("Failed to get similar artists: " + rows.error().text());
  return std::move(*rows);
}

}  // namespace kal::commands::library
