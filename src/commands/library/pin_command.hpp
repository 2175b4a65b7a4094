#pragma once
// Bodies of get_library_pins, pin_album, pin_artist, unpin_album and
// unpin_artist. Blocking (statements on the pool, no transaction).
#include <cstdint>
#include <string>
#include <vector>

#include "mapper/library/library_pin_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The library's sidebar pins in order.
// Error: "Failed to get library pins: " + database error.
Result<std::vector<mapper::library::LibraryPinView>> get_library_pins(const state::AppState& state,
                                                                      std::int64_t library_id);

// Pins an album of the library at the end of its list; pinning it again
// changes nothing. Errors: "Failed to check album: " + database error;
// "Album <id> absent de la bibliothèque <library id>"; "Failed to pin album: "
// + database error.
Result<void> pin_album(const state::AppState& state, std::int64_t library_id, const std::string& album_id);

// The same for an artist linked to the library: "Failed to check artist: ",
// "Artiste <id> absent de la bibliothèque <library id>", "Failed to pin artist: ".
Result<void> pin_artist(const state::AppState& state, std::int64_t library_id, const std::string& artist_id);

// Removes the pin if there is one. Error: "Failed to unpin album: " /
// "Failed to unpin artist: " + database error.
Result<void> unpin_album(const state::AppState& state, std::int64_t library_id, const std::string& album_id);
Result<void> unpin_artist(const state::AppState& state, std::int64_t library_id, const std::string& artist_id);

}  // namespace kal::commands::library
