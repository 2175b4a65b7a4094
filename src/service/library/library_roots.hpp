#pragma once
// The containment snapshot of library folders, loaded from the database.
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::service::library {

// Reads every library folder and installs them as the process-wide library
// roots (platform::shell::set_library_roots). Called after start-up opens the
// database and by every command that adds or removes a library folder.
// Blocking (one statement); the snapshot is kept on error.
platform::db::DbResult<void> refresh_library_roots(platform::db::Executor ex);

}  // namespace kal::service::library
