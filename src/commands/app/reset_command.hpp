#pragma once
// Body of the command that deletes the database.
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::app {

// Closes the pool (waiting for every lent connection; the pool stays closed
// for the rest of the process), then deletes <data dir>/<app id>/kalvestra.db
// and, ignoring failures, its -wal and -shm files; once the database is gone,
// clears every secret the program keeps in the keyring (a failure there is
// logged, the reset still succeeds). Blocking, up to the keyring's bound.
// Errors: "Failed to resolve data directory"; "Failed to delete database: " +
// system error.
Result<void> reset_application(const state::AppState& state);

}  // namespace kal::commands::app
