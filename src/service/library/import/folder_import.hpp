#pragma once
// The import of one folder of a local library from start to end: its row,
// "import-start", the walk, renamed files followed, the chunked save and the
// removal of vanished files.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helper/event/emitter.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "service/library/import/import_guard.hpp"

namespace kal::service::library::import {

// {"library_id","directory"}.
std::string start_payload(std::int64_t library_id, std::string_view directory);

// `directory` is used as given (row key, walk root, events). A cancelled
// walk answers an empty list; a cancel during the save answers the rows
// saved so far and keeps missing files. Errors: those of find_or_create_dir
// and of save_files_to_library. Blocking: run it on the blocking pool while
// `guard` is held. `stored_views`: as SaveRun's.
Result<std::vector<mapper::library::TrackListView>> save_dir_to_library(
    const helper::event::Emitter& emit, std::string_view directory,
    const std::shared_ptr<platform::db::Pool>& pool, const ImportGuard& guard, std::int64_t library_id,
    bool stored_views = true);

}  // namespace kal::service::library::import
