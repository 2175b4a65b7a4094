#pragma once
// The one import slot of the process: folder imports, rescans, root
// relocation and remote syncs take it, so only one runs at a time, and its
// cancel flag is what their steps poll. Lock-free; any thread.
#include <optional>

#include "helper/task/task_token.hpp"

namespace kal::service::library::import {

// Held by the running import; its `cancel` is set by request_cancel().
using ImportGuard = helper::task::TaskToken;

// Both flags false at start, for the life of the process.
extern helper::task::TaskFlags IMPORT;

// The guard, or nothing when an import runs already (answer "deja_en_cours").
std::optional<ImportGuard> try_start();

// Asks the running import to stop; false when none runs.
bool request_cancel() noexcept;

}  // namespace kal::service::library::import
