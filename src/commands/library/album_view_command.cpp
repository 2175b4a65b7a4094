/*
 * Each body makes one repository call on the shared pool and either prefixes the error text or
 * moves the value out. The repository's error is an object with text(), while a command's error is
 * a plain string, so results are rebuilt here and not passed straight through. get_albums has a
 * second step that can fail, turning the list into JSON text.
 */
#include "commands/library/album_view_command.hpp"

#include "platform/json/json.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryAlbumRepository;

Result<entity::library::Library> get_library(const state::AppState& state, std::int64_t library_id) {
  auto library = repository::library::LibraryRepository::find_library_by_id(state.pool, library_id);
  if (!library) return fail("Failed to get library : " + library.error().text());
  // Moves the value out of the repository's result, so the command's result is built without
  // copying it.
  return std::move(*library);
}

Result<handler::JsonText> get_albums(const state::AppState& state, std::int64_t library_id,
                                     std::optional<bool> missing_cover) {
  // An absent or null argument arrives as an empty optional and counts as false, the same as an
  // explicit false.
  auto albums = LibraryAlbumRepository::find_all_albums_by_library_id(state.pool, library_id,
                                                                      missing_cover.value_or(false));
  if (!albums) return fail("Failed to get albums: " + albums.error().text());
  auto text = mapper::library::album_list_json(*albums);
  // A failed conversion carries the same prefix as a failed query, so only the rest of the text
  // tells them apart. Its error is already a string and needs no text().
  if (!text) return fail("Failed to get albums: " + text.error());
  // JsonText is passed on as it stands; a plain string would be serialised again and reach the
  // page as a quoted JSON string.
  return handler::JsonText{std::move(*text)};
}

Result<std::vector<mapper::library::AlbumListView>> get_albums_by_artist(const state::AppState& state,
                                                                         std::int64_t library_id,
                                                                         const std::string& artist_id) {
  auto albums = LibraryAlbumRepository::find_albums_by_artist_id(state.pool, library_id, artist_id, true);
  if (!albums) return fail("Failed to get artist albums: " + albums.error().text());
  return std::move(*albums);
}

Result<mapper::library::AlbumDetailView> get_album(const state::AppState& state, const std::string& library_album_id) {
  auto album = LibraryAlbumRepository::find_album_by_id(state.pool, library_album_id);
  if (!album) return fail("Failed to get album: " + album.error().text());
  return std::move(*album);
}

}  // namespace kal::commands::library
