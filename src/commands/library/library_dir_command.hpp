#pragma once
// Bodies of the library folder commands. Blocking (one statement on the
// pool); errors are the commands' own texts.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// Deletes the folder with its files and tracks (cascade); a missing id is
// no error. Error: "Failed to remove library dir: " + database error.
Result<void> remove_library_dir(const state::AppState& state, const std::string& dir_id);

// The latest scan time of the library's folders as RFC 3339 UTC with "Z",
// or nothing. Error: "Failed to get last scan: " + database error.
Result<std::optional<std::string>> get_library_last_scan(const state::AppState& state, std::int64_t library_id);

}  // namespace kal::commands::library
