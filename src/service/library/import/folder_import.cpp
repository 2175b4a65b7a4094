/*
 * Runs a folder import as a fixed sequence on the calling thread: folder row, start event, walk,
 * renames, save, removal. The one listing made by the walk feeds the three later steps, so they
 * all judge the same picture of the disk. Failing to get the row or to save ends the import with
 * an error, while trouble with renames or vanished files is only logged.
 */
#include "service/library/import/folder_import.hpp"

#include <chrono>

#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "service/library/library_roots.hpp"
#include "service/library/import/chunk_save.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/listing.hpp"
#include "service/library/import/missing_files.hpp"
#include "service/library/import/renamed_files.hpp"

namespace kal::service::library::import {

namespace repo = repository::library;
using mapper::library::TrackListView;

std::string start_payload(std::int64_t library_id, std::string_view directory) {
  platform::json::Json j;
  j["library_id"] = library_id;
  j["directory"] = std::string(directory);
  // The replace handler keeps a folder name with invalid UTF-8 from making dump() throw.
  return j.dump(-1, ' ', false, platform::json::Json::error_handler_t::replace);
}

Result<std::vector<TrackListView>> save_dir_to_library(const helper::event::Emitter& emit,
                                                       std::string_view directory,
                                                       const std::shared_ptr<platform::db::Pool>& pool,
                                                       const ImportGuard& guard, std::int64_t library_id,
                                                       bool stored_views) {
  const auto started = std::chrono::steady_clock::now();
  auto dir = find_or_create_dir(*pool, library_id, directory);
  // Leaves before "import-start", so no start event goes out without its folder row.
  if (!dir) return fail(std::move(dir.error()));
  // Covers of the new folder may be read from now on.
  (void)refresh_library_roots(*pool);
  helper::event::send_event(emit, "import-start", start_payload(library_id, directory));

  auto listing = list_files(emit, directory, library_id);
  // Covers a cancelled walk and one ended by an exception alike. A folder without audio files
  // still yields a listing and goes on below.
  if (!listing) {
    (void)repo::LibraryDirRepository::update_scan_result(*pool, dir->id, 0, 0, "cancelled", std::nullopt);
    helper::event::send_event(emit, "import-complete",
                              complete_payload(library_id, directory, 0, true, 0, 0));
    return std::vector<TrackListView>{};
  }

  // Must come before the removal at the end, which looks for rows by path: one still under its old
  // name would be missing from the listing and from the disk, and be deleted.
  if (auto r = relink_renamed(*pool, library_id, {std::string(directory)}, listing->files, listing->unreadable_dirs);
      !r)
    log::warn("📁 Renommages de {} non suivis : {}", directory, r.error());

  // `started` was taken on entry, so the time handed over includes the walk.
  auto rows = save_files_to_library(emit, directory, listing->files, pool, guard, library_id, nullptr,
                                    {.misnamed = listing->misnamed,
                                     .started = started,
                                     .stored_views = stored_views,
                                     .temporaries_removed = listing->temporaries_removed});
  if (!rows) return fail(std::move(rows.error()));

  // Asked again because a cancel may have arrived during the save. Rows already saved are returned
  // even when the removal fails.
  if (!guard.is_cancelled()) {
    if (auto r = remove_missing_files(*pool, library_id, directory, listing->files, listing->unreadable_dirs); !r)
      log::warn("📁 Fichiers disparus de {} non retirés : {}", directory, r.error());
  }
  return rows;
}

}  // namespace kal::service::library::import
