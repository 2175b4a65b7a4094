#pragma once
// The save of one folder's listed files: analysed eight at a time on the
// data-parallel pool, each chunk written in one write transaction, with
// "import-progress" on the way and "import-complete" at the end.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helper/event/emitter.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/library_track_artist_repository.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/import/save_analysed.hpp"

namespace kal::service::library::import {

// The library-wide counter of one rescan, advanced by the saves of its
// folders. Touched by the rescan task only.
struct RescanProgress {
  std::int64_t library_id = 0;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::optional<std::chrono::steady_clock::time_point> last_emit;

  // "rescan-progress" {"library_id","current","total"}: the first call, then
  // at most once per 100 ms while current < total, and always at the total.
  void emit_progress(const helper::event::Emitter& emit);
};

// {"library_id","directory","current","total","percent","file_name","added"}.
std::string progress_payload(std::int64_t library_id, std::string_view directory, std::uint64_t current,
                             std::uint64_t total, std::string_view file_name, std::uint64_t added);
// {"library_id","directory","total","cancelled","duration_ms","skipped",
// "temporaries_removed"}.
std::string complete_payload(std::int64_t library_id, std::string_view directory, std::uint64_t total,
                             bool cancelled, std::uint64_t duration_ms, std::uint64_t skipped,
                             std::uint64_t temporaries_removed = 0);

// The write of one chunk of analysed records, shared by the folder import
// and the remote sync: a log past its limit left to the checkpoint thread
// (a bounded wait), BEGIN IMMEDIATE with the chunk's page cache, the saves
// with their recounts, new tracks' artist links and counters deferred, the
// links in one statement, the counters once, the refreshes of their merged
// scopes once,
// the pool's page cache given back, the commit. Records are prepared
// (prepare_save) before, so the lock covers SQL alone. Dropped before its
// commit, it rolls back. Blocking; one thread.
class ChunkWriter {
 public:
  // Error: the database's, the transaction not opened.
  static platform::db::DbResult<ChunkWriter> begin(platform::db::Pool& pool, std::int64_t library_id);

  // save_analysed_to_db into the chunk's transaction, its recount deferred.
  Result<SavedTrack> save(FileAnalysisResult record, const std::optional<std::string>& library_dir_id);
  // The links and refreshes the saves left, then the pool's page cache back.
  // Error: the refreshes' text.
  Result<void> finish();
  // Error: the database's. The chunk's counts go in first if finish() did
  // not run.
  platform::db::DbResult<void> commit();

 private:
  ChunkWriter(platform::db::Transaction tx, std::int64_t library_id, std::string own_cache_pragma)
      : tx_(std::move(tx)), library_id_(library_id), own_cache_pragma_(std::move(own_cache_pragma)) {}

  platform::db::Transaction tx_;
  std::int64_t library_id_;
  std::string own_cache_pragma_;  // gives the pool's page cache back
  bool refresh_ = false;
  RefreshScope scope_;
  // The new tracks' artist links, made together by finish().
  std::vector<repository::library::TrackArtistLink> links_;
  // Whether the insert trigger leaves this chunk's counts to add_counts(),
  // and the tracks it inserted meanwhile.
  bool counting_paused_ = false;
  std::vector<repository::library::CountedTrack> counted_;
  platform::db::DbResult<void> add_counts();
};

// How one call of save_files_to_library runs, beyond its files.
struct SaveRun {
  // Files the walk left out (an extension followed by a blank).
  std::span<const std::filesystem::path> misnamed;
  // The time told in the log and the event runs from here (the walk's start, say).
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // False when the caller only counts the rows: an unchanged file's row then
  // holds its id, path and size alone, and its catalogue row is not read.
  bool stored_views = true;
  // Temporary files of killed writers the walk removed, told in "import-complete".
  std::uint64_t temporaries_removed = 0;
};

// Analyses and saves `files` (in their order) into the folder row of
// `directory`, stores the folder's scan result and sends "import-complete".
// The cancel flag is read before each chunk's covers are stored (before the
// first chunk, then once the previous chunk's files are handled); a
// cancelled call answers the rows saved so far. The files of up to four
// chunks ahead are read on the pool while a chunk is saved (at most 40
// analyses held), their covers readied (shrunk, written and synced under
// temporary names) but stored only once their cancel point is passed, and
// removed when it is not. Files that the
// analyser refused before and that are unchanged since are refused again
// without being read. Unchanged files with a track row are answered from the
// catalogue, looked up before the chunk's transaction opens (with those of
// the following chunks while none of them saves); a chunk with nothing to
// save takes no write lock. Before a chunk opens its transaction, a log past
// its limit is left to the checkpoint thread (a bounded wait). Errors: those
// of find_or_create_dir and of the thumbnail migration, "Failed to begin
// transaction: {}", "Failed to commit transaction: {}". Blocking: run it on
// the blocking pool. The files left out (those refused, those whose save
// failed, and `run.misnamed`) are counted in
// "import-complete" and kept in skipped_files() for the folder.
Result<std::vector<mapper::library::TrackListView>> save_files_to_library(
    const helper::event::Emitter& emit, std::string_view directory,
    const std::vector<std::filesystem::path>& files, const std::shared_ptr<platform::db::Pool>& pool,
    const ImportGuard& guard, std::int64_t library_id, RescanProgress* progress, const SaveRun& run = {});

}  // namespace kal::service::library::import
