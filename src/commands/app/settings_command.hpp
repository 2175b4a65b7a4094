#pragma once
// Bodies of the settings commands. Blocking (one statement on the pool);
// errors are the commands' own texts.
#include <map>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::app {

// The value, or nothing when the key has no row.
// Error: "Failed to get setting: " + database error.
Result<std::optional<std::string>> get_setting(const state::AppState& state, const std::string& key);

// Stores the value as received, any key, the empty text included.
// Error: "Failed to set setting: " + database error.
Result<void> set_setting(const state::AppState& state, const std::string& key, const std::string& value);

// Every row, by key. Error: "Failed to get settings: " + database error.
Result<std::map<std::string, std::string>> get_all_settings(const state::AppState& state);

}  // namespace kal::commands::app
