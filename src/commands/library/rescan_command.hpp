#pragma once
// Bodies of the rescan commands: a whole library, or one of its folders,
// after testing that the folder can be reached. Blocking (run on the
// blocking pool).
#include <cstdint>
#include <string>

#include "commands/handler/command.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::library {

// Errors: "deja_en_cours", "Aucun dossier enregistré dans cette
// bibliothèque", "Failed to get library dirs: {}", a remote sync's error.
Result<handler::JsonText> rescan_library(state::AppState& state, platform::shell::App& app, std::int64_t library_id);

// An unreachable folder is reported and answers []. Errors: "Failed to get
// dirs: {}", "Directory not found", "deja_en_cours", the import's.
Result<handler::JsonText> rescan_library_dir(state::AppState& state, platform::shell::App& app,
                                             std::int64_t library_id, const std::string& dir_id);

}  // namespace kal::commands::library
