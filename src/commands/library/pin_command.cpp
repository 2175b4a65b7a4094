/*
 * Lists, adds and removes the albums and artists pinned in a library. Pinning first asks whether
 * the item belongs to that library and writes only if it does; unpinning goes straight to the
 * repository. Albums and artists follow the same steps through separate queries.
 */
#include "commands/library/pin_command.hpp"

#include "platform/text/utf8.hpp"
#include "repository/library/library_pin_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryPinRepository;

Result<std::vector<mapper::library::LibraryPinView>> get_library_pins(const state::AppState& state,
                                                                      std::int64_t library_id) {
  auto pins = LibraryPinRepository::find_by_library_id(state.pool, library_id);
  if (!pins) return fail("Failed to get library pins: " + pins.error().text());
  return std::move(*pins);
}

Result<void> pin_album(const state::AppState& state, std::int64_t library_id, const std::string& album_id) {
  // Three outcomes are kept apart: a failed query passes its error on without a prefix, false
  // gives the "absent" text, and only true goes on to the write. For library 7 that text ends in
  // "absent de la bibliothèque 7".
  auto present = LibraryPinRepository::album_in_library(state.pool, album_id, library_id);
  if (!present) return fail(std::move(present.error()));
  if (!*present)
    return fail("Album " + platform::text::excerpt(album_id) + " absent de la bibliothèque " +
                std::to_string(library_id));
  if (auto r = LibraryPinRepository::pin_album(state.pool, library_id, album_id); !r)
    return fail("Failed to pin album: " + r.error().text());
  return {};
}

Result<void> pin_artist(const state::AppState& state, std::int64_t library_id, const std::string& artist_id) {
  // Tested against the artists of this library, so an artist known only to another one is refused
  // before anything is written.
  auto present = LibraryPinRepository::artist_in_library(state.pool, artist_id, library_id);
  if (!present) return fail(std::move(present.error()));
  if (!*present)
    return fail("Artiste " + platform::text::excerpt(artist_id) + " absent de la bibliothèque " +
                std::to_string(library_id));
  if (auto r = LibraryPinRepository::pin_artist(state.pool, library_id, artist_id); !r)
    return fail("Failed to pin artist: " + r.error().text());
  return {};
}

Result<void> unpin_album(const state::AppState& state, std::int64_t library_id, const std::string& album_id) {
  // No membership test here, so an item that has left the library can still be unpinned.
  if (auto r = LibraryPinRepository::unpin_album(state.pool, library_id, album_id); !r)
    return fail("Failed to unpin album: " + r.error().text());
  return {};
}

Result<void> unpin_artist(const state::AppState& state, std::int64_t library_id, const std::string& artist_id) {
  if (auto r = LibraryPinRepository::unpin_artist(state.pool, library_id, artist_id); !r)
    return fail("Failed to unpin artist: " + r.error().text());
  return {};
}

}  // namespace kal::commands::library
