#include "commands/library/artist_view_command.hpp"

#include "repository/library/library_artist_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryArtistRepository;

Result<std::vector<mapper::library::ArtistListView>> get_artists(const state::AppState& state,
                                                                 std::int64_t library_id) {
  auto artists = LibraryArtistRepository::find_all_artists_by_library_id(state.pool, library_id);
  if (!artists) return fail("Failed to get artists: " + artists.error().text());
  return std::move(*artists);
}

Result<mapper::library::ArtistDetailView> get_artist(const state::AppState& state,
                                                     const std::string& library_artist_id) {
  auto artist = LibraryArtistRepository::find_artist_view_by_id(state.pool, library_artist_id);
  if (!artist) return fail("Failed to get artist: " + artist.error().text());
  return std::move(*artist);
}

}  // namespace kal::commands::library
