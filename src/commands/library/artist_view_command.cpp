/*
 * Turns two artist queries into command answers: the list is written as JSON text one element at a
 * time, while the single artist goes back as a struct. A database error, or an exception raised
 * while the list is serialised, becomes a failure that starts with the command's own prefix.
 */
#include "commands/library/artist_view_command.hpp"

#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/json/writer.hpp"
#include "repository/library/library_artist_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryArtistRepository;

Result<handler::JsonText> get_artists(const state::AppState& state, std::int64_t library_id) {
  auto artists = LibraryArtistRepository::find_all_artists_by_library_id(state.pool, library_id);
  if (!artists) return fail("Failed to get artists: " + artists.error().text());
  platform::json::ArrayWriter writer;
  // A size guess of 200 bytes an artist plus the two brackets: 1000 artists reserve 200002.
  writer.reserve(artists->size() * 200 + 2);
  // One value serves the whole list, so to_json has to replace what the previous artist left in
  // it.
  platform::json::Json element;
  try {
    for (const auto& artist : *artists) {
      to_json(element, artist);
      writer.push(element);
    }
  } catch (const std::exception& e) {
    return fail("Failed to get artists: " + platform::json::exception_text(e));
  }
  return handler::JsonText{std::move(writer).finish()};
}

Result<mapper::library::ArtistDetailView> get_artist(const state::AppState& state,
                                                     const std::string& library_artist_id) {
  auto artist = LibraryArtistRepository::find_artist_view_by_id(state.pool, library_artist_id);
  if (!artist) return fail("Failed to get artist: " + artist.error().text());
  return std::move(*artist);
}

}  // namespace kal::commands::library
