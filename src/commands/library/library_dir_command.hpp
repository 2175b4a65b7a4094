#pragma once
// Bodies of the library folder commands. Blocking (one statement on the
// pool); errors are the commands' own texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entity/library/library_cache.hpp"
#include "entity/library/library_dir.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// Deletes the folder with its files and tracks (cascade); a missing id is
// no error. Error: "Failed to remove library dir: " + database error.
Result<void> remove_library_dir(const state::AppState& state, const std::string& dir_id);

// The latest scan time of the library's folders as RFC 3339 UTC with "Z",
// or nothing. Error: "Failed to get last scan: " + database error.
Result<std::optional<std::string>> get_library_last_scan(const state::AppState& state, std::int64_t library_id);

// The library's folders, newest first, with live file counts and sizes. While
// no import runs, a folder stored as "pending" or "scanning" (its scan was cut
// off) reads as "cancelled"; the stored row is left as it is.
// Error: "Failed to get library dirs: " + database error.
Result<std::vector<entity::library::LibraryDir>> get_library_dirs(const state::AppState& state,
                                                                  std::int64_t library_id);

// Writes the path's cache row from the page's values and answers the stored
// row. Error: "Failed to insert library : " + database error.
Result<entity::library::LibraryCache> create_library_cache(const state::AppState& state,
                                                           const entity::library::LibraryCacheCreate& payload);

// The cache row id of exactly that path; none without a row. Error:
// "Failed to get library cache ID : " + database error.
Result<std::optional<std::int64_t>> get_library_cache_id_by_path(const state::AppState& state,
                                                                 const std::string& path);

}  // namespace kal::commands::library
