/*
 * Runs one rescan of a library, from its start event to its completion event, while holding the
 * import guard. A library tied to a server goes to the installed remote sync instead and answers
 * an empty list. Otherwise all available folders are walked first, moved files are followed over
 * the combined listings, and only then is each folder saved and cleared of its vanished rows.
 * Saving a moved file earlier would give it a second row, and clearing earlier would delete the
 * row that holds its history.
 */
#include "service/library/import/rescan.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "helper/task/task_token.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "repository/library/library_repository.hpp"
#include "service/library/import/chunk_save.hpp"
#include "service/library/import/listing.hpp"
#include "service/library/import/missing_files.hpp"
#include "service/library/import/renamed_files.hpp"
#include "service/library/import/unavailable.hpp"

namespace kal::service::library::import {

using mapper::library::TrackListView;
using repository::library::LibraryDirRepository;
using repository::library::LibraryRepository;

namespace {

// Guards remote_sync, which set_remote_sync can replace while a rescan reads it.
std::mutex sync_mutex;
RemoteSync remote_sync;

// A folder kept with its own listing: the relinking needs all the listings at once, the saves and
// removals take them one folder at a time.
struct Scanned {
  entity::library::LibraryDir dir;
  Listing listing;
};

Result<std::vector<TrackListView>> rescan_mirrored(const helper::event::Emitter& emit,
                                                   const std::shared_ptr<platform::db::Pool>& pool,
                                                   std::int64_t library_id) {
  auto guard = try_start();
  if (!guard) return fail(std::string(helper::task::busy_code));
  RemoteSync sync;
  {
    // Copied under the lock and called outside it: a long sync does not hold up set_remote_sync,
    // and a replacement cannot destroy the function while it runs.
    std::lock_guard lock(sync_mutex);
    sync = remote_sync;
  }
  if (!sync) return fail(std::string("Synchronisation distante indisponible"));
  if (auto done = sync(emit, pool, *guard, library_id); !done) return fail(std::move(done.error()));
  return std::vector<TrackListView>{};
}

}  // namespace

void set_remote_sync(RemoteSync sync) {
  std::lock_guard lock(sync_mutex);
  remote_sync = std::move(sync);
}

std::string rescan_start_payload(std::int64_t library_id, const std::string& name) {
  return nlohmann::json{{"library_id", library_id}, {"library_name", platform::text::to_utf8_lossy(name)}}
      .dump();
}

std::string rescan_complete_payload(bool cancelled, std::int64_t library_id, const std::string& name) {
  return nlohmann::json{{"cancelled", cancelled},
                        {"library_id", library_id},
                        {"library_name", platform::text::to_utf8_lossy(name)}}
      .dump();
}

Result<std::vector<TrackListView>> rescan_library(const helper::event::Emitter& emit,
                                                  const std::shared_ptr<platform::db::Pool>& pool,
                                                  std::int64_t library_id, bool stored_views) {
  // A lookup that yields no library is not an error: the rescan goes on as for a local one, with
  // an empty name in its events.
  const auto library = LibraryRepository::find_library_by_id(pool, library_id);
  if (library && library->server_id) return rescan_mirrored(emit, pool, library_id);

  auto dirs = LibraryDirRepository::find_active(pool, library_id);
  if (!dirs) return fail("Failed to get library dirs: " + dirs.error().text());
  if (dirs->empty()) return fail(std::string("Aucun dossier enregistré dans cette bibliothèque"));

  // Taken before "rescan-start" is sent, so a refused rescan sends no event.
  auto guard = try_start();
  if (!guard) return fail(std::string(helper::task::busy_code));

  const std::string name = library ? library->name : std::string();
  helper::event::send_event(emit, "rescan-start", rescan_start_payload(library_id, name));

  std::vector<UnavailableDir> unavailable;
  std::vector<Scanned> scanned;
  for (const auto& dir : *dirs) {
    // An unavailable folder stays out of `scanned`, so its rows are neither taken for moved files
    // nor removed as vanished.
    if (auto report = check_dir_available(*pool, dir)) {
      unavailable.push_back(std::move(*report));
      continue;
    }
    auto listing = list_files(emit, dir.path, library_id);
    // Without a listing the remaining folders are not walked; those already walked are kept, and
    // the cancellation tests below decide whether they are used.
    if (!listing) break;
    scanned.push_back({dir, std::move(*listing)});
  }

  // All folders at once, so that a file moved from one folder of the library to another is matched
  // too.
  if (!guard->is_cancelled() && !scanned.empty()) {
    std::vector<std::string> roots;
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> unreadable;
    for (const auto& s : scanned) {
      roots.push_back(s.dir.path);
      files.insert(files.end(), s.listing.files.begin(), s.listing.files.end());
      unreadable.insert(unreadable.end(), s.listing.unreadable_dirs.begin(), s.listing.unreadable_dirs.end());
    }
    if (auto relinked = relink_renamed(*pool, library_id, roots, files, unreadable); !relinked)
      log::warn("📁 Renommages non suivis : {}", relinked.error());
  }

  // The total is complete before the first save, and one object serves all the folders: folders of
  // 300 and 200 files share a total of 500.
  RescanProgress progress{.library_id = library_id, .current = 0, .total = 0, .last_emit = std::nullopt};
  for (const auto& s : scanned) progress.total += s.listing.files.size();
  progress.emit_progress(emit);

  std::vector<TrackListView> answer;
  for (auto& s : scanned) {
    if (guard->is_cancelled()) break;
    auto rows = save_files_to_library(emit, s.dir.path, s.listing.files, pool, *guard, library_id, &progress,
                                      {.misnamed = s.listing.misnamed,
                                       .stored_views = stored_views,
                                       .temporaries_removed = s.listing.temporaries_removed});
    if (!rows) {
      log::error("Erreur rescan dossier {}: {}", s.dir.name, rows.error());
      // A folder whose save failed also skips the removal below and keeps its vanished rows.
      continue;
    }
    answer.insert(answer.end(), std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
    // A cancellation during the save skips the removal, but the rows it returned are already in
    // the answer.
    if (guard->is_cancelled()) continue;
    if (auto removed =
            remove_missing_files(*pool, library_id, s.dir.path, s.listing.files, s.listing.unreadable_dirs);
        !removed)
      log::warn("📁 Fichiers disparus de {} non retirés : {}", s.dir.path, removed.error());
  }

  emit_unavailable(emit, library_id, std::move(unavailable));
  helper::event::send_event(emit, "rescan-complete",
                            rescan_complete_payload(guard->is_cancelled(), library_id, name));
  // Released after the completion event, so the "rescan-start" of a following rescan cannot be
  // sent ahead of it.
  guard.reset();
  return answer;
}

}  // namespace kal::service::library::import
