#pragma once
// Bodies of the library commands. Blocking (statements on the pool, no
// enclosing transaction); errors are the commands' own texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entity/library/library.hpp"
#include "platform/result.hpp"
#include "service/library/artist_link_repair.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The profile's libraries. Error: "Failed to get libraries : " + database error.
Result<std::vector<entity::library::Library>> get_libraries(const state::AppState& state, std::int64_t profil_id);

// Inserts the library (position 0, name as given), repairs the profile's
// default and answers the re-read row (the inserted one when the re-read
// fails). Error: "Failed to insert library : " + database error.
Result<entity::library::Library> create_library(const state::AppState& state,
                                                const entity::library::LibraryCreate& payload);

// Stores the name trimmed of white space. Errors: "Nom vide" (before any
// database access); "Failed to rename library: " + database error.
Result<void> rename_library(const state::AppState& state, std::int64_t library_id, const std::string& name);

// Error: "Failed to set default library: " + database error.
Result<void> set_default_library(const state::AppState& state, std::int64_t library_id);

// Deletes the library; for a remote one, first reads its file paths and then
// purges the queue, liked, offline and cache rows of those paths; repairs the
// profile's default. Answers the paths (empty for a local library). Errors:
// "Failed to remove library: " + database error; the pool's error alone when
// no connection is left for the purge.
Result<std::vector<std::string>> remove_library(const state::AppState& state, std::int64_t library_id);

// Adds the artists, library artists, track links and main artists missing
// from the cached credits of one library's tracks, or of every library's
// (artist_link_repair::repair). Blocking.
Result<service::library::artist_link_repair::ArtistLinkReport> repair_artist_links(
    const state::AppState& state, std::optional<std::int64_t> library_id);

}  // namespace kal::commands::library
