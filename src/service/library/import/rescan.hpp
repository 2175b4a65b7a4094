#pragma once
// The rescan of a whole library: every active folder tested and walked,
// moved files followed once for the library, then each folder saved and its
// vanished files removed, with "rescan-start", "rescan-progress" and
// "rescan-complete" around the folders' own events.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helper/event/emitter.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "service/library/import/import_guard.hpp"

namespace kal::service::library::import {

// The sync of a library that mirrors a media server, run while `guard` is
// held. The remote sync installs it; without one such a rescan fails.
using RemoteSync = std::function<Result<void>(const helper::event::Emitter& emit,
                                              const std::shared_ptr<platform::db::Pool>& pool,
                                              const ImportGuard& guard, std::int64_t library_id)>;
void set_remote_sync(RemoteSync sync);

// {"library_id","library_name"} and {"cancelled","library_id","library_name"}.
std::string rescan_start_payload(std::int64_t library_id, const std::string& name);
std::string rescan_complete_payload(bool cancelled, std::int64_t library_id, const std::string& name);

// Errors before the guard: "Failed to get library dirs: {}", "Aucun dossier
// enregistré dans cette bibliothèque", "deja_en_cours"; a mirrored library
// answers its sync's error. Later failures are logged and the rescan goes
// on. Blocking: run it on the blocking pool. `stored_views`: as SaveRun's.
Result<std::vector<mapper::library::TrackListView>> rescan_library(
    const helper::event::Emitter& emit, const std::shared_ptr<platform::db::Pool>& pool,
    std::int64_t library_id, bool stored_views = true);

}  // namespace kal::service::library::import
