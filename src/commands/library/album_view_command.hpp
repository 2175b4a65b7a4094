#pragma once
// Bodies of the library and album views. Blocking (one statement on the
// pool); read only; errors are the commands' own texts with the database
// error.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler/command.hpp"
#include "entity/library/library.hpp"
#include "mapper/library/album_detail_view.hpp"
#include "mapper/library/album_list_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// Error: "Failed to get library : ".
Result<entity::library::Library> get_library(const state::AppState& state, std::int64_t library_id);

// Absent or null `missing_cover` lists every album.
// Error: "Failed to get albums: ".
// Answered as JSON text (the list is long).
Result<handler::JsonText> get_albums(const state::AppState& state, std::int64_t library_id,
                                     std::optional<bool> missing_cover);

// The artist's own albums, then those it takes part in.
// Error: "Failed to get artist albums: ".
Result<std::vector<mapper::library::AlbumListView>> get_albums_by_artist(const state::AppState& state,
                                                                         std::int64_t library_id,
                                                                         const std::string& artist_id);

// Error: "Failed to get album: ".
Result<mapper::library::AlbumDetailView> get_album(const state::AppState& state, const std::string& library_album_id);

}  // namespace kal::commands::library
