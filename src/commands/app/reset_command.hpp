#pragma once
// Body of the command that deletes the database.
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::app {

// Closes the pool (waiting for every lent connection; the pool stays closed
// for the rest of the process), then deletes <data dir>/<app id>/kalvestra.db
// and, ignoring failures, its -wal and -shm files. Blocking.
// Errors: "Failed to resolve data directory"; "Failed to delete database: " +
// system error.
Result<void> reset_application(const state::AppState& state);

}  // namespace kal::commands::app
