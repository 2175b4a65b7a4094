// The remote library sync from its events to its last stamp.
#include <chrono>

#include <fmt/core.h>

#include "core/remote/remote.hpp"
#include "platform/db/query.hpp"
#include "platform/log/log.hpp"
#include "repository/library/deferred_index_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/library/library_repository.hpp"
#include "repository/server/server_repository.hpp"
#include "service/external_server/album_regroup.hpp"
#include "service/external_server/feedback_service.hpp"
#include "service/external_server/offline_service.hpp"
#include "service/external_server/remote_client.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/chunk_save.hpp"
#include "service/playlist/playlist_service.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/deferred_indexes.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/listing.hpp"
#include "service/library/import/rescan.hpp"

namespace kal::service::external_server::sync_service {

namespace db = platform::db;
using Clock = std::chrono::steady_clock;
using library::import::FileAnalysisResult;
using repository::library::LibraryFilesRepository;
using repository::library::LibraryRepository;

namespace {

constexpr std::size_t chunk_size = 100;
// Least time between two Saving reports, the first and last excepted.
constexpr auto progress_step = std::chrono::milliseconds(100);

std::uint64_t millis_since(Clock::time_point start) {
  const auto now = Clock::now();
  // A negative difference cast to unsigned would become a huge duration.
  if (now < start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

// The library's music folder on its server; none for a local library.
std::optional<std::string> remote_folder(db::Pool& pool, std::int64_t library_id) {
  auto folder = db::Query("SELECT remote_folder_id FROM library WHERE id = ?")
                    .bind(library_id)
                    .fetch_optional<std::optional<std::string>>(pool);
  // Three layers are opened in turn: the query's result, the row, the nullable column. A database
  // error therefore looks the same as a local library.
  if (!folder || !*folder || !**folder) return std::nullopt;
  return std::move(***folder);
}

}  // namespace

// Replays the outbox, lists the server, saves the songs in batches, and only after a complete pass
// removes what is gone and applies the server's likes, ratings and playlists. An error while
// saving returns at once and leaves the batches already committed in place.
Result<RunOutcome> run(const std::filesystem::path& covers_dir, std::int64_t library_id, const ProgressFn& progress,
                       const std::shared_ptr<db::Pool>& pool, const library::import::ImportGuard& guard) {
  const auto started = Clock::now();
  auto library = LibraryRepository::find_library_by_id(*pool, library_id);
  if (!library) return fail(library.error().text());
  auto folder = remote_folder(*pool, library_id);
  if (!folder || !library->server_id) return fail("bibliothèque locale");
  const std::int64_t account = *library->server_id;

  auto backend = repository::server::ServerRepository::server(*pool, account);
  if (!backend) return fail(std::move(backend.error()));
  // The server holds what the user did while it was away before its state
  // is read back.
  const auto client = client_of(*backend);
  // An action that must stay queued, or an outbox that cannot be read, ends the sync before
  // anything is listed.
  if (auto replayed = feedback_service::flush(*pool, *client, account); !replayed)
    return fail(std::move(replayed.error()));

  // Track indexes a killed import or sync left out are built before this
  // run decides on its own.
  if (auto built = repository::library::DeferredIndexRepository::restore_deferred_indexes(*pool); !built)
    log::warn("🗂️ Index des pistes non reconstruits : {}", built.error().text());

  // Taken before the listing starts. A like given while the songs are being listed then falls
  // after the mark and is left alone by apply_server_state; with a later mark, the older state in
  // the listing would undo it.
  const std::uint64_t posts_mark = feedback_service::mark_posts();
  auto songs = backend->all_songs(*folder, [&](std::size_t found) {
    if (progress) progress(Listing{found});
  });
  if (!songs) return fail(std::move(songs.error()));
  // The total counts the songs listed, not those written: unchanged ones are part of it.
  RunOutcome outcome{songs->size(), false};
  log::info("☁️  {} : {} morceaux sur le serveur", library->name, outcome.total);

  // Shared by the cover fetches and prepare_song; its `seen` set later tells remove_missing which
  // songs the server still has.
  RunRows rows;
  if (auto stored = LibraryFilesRepository::indexed_by_path(*pool, library_id)) rows.stored = std::move(*stored);
  rows.seen.reserve(songs->size());
  std::uint64_t written = 0;
  std::uint64_t removed = 0;
  std::optional<Clock::time_point> last_sent;

  // New and changed songs go 100 to a transaction, however far apart they
  // are listed; the covers are fetched ahead of them.
  // Nothing is begun for a run cancelled while listing.
  const bool listing_cancelled = guard.is_cancelled();
  CoverFetches fetches(listing_cancelled ? nullptr : &*backend, covers_dir, account,
                       listing_cancelled ? std::span<const RemoteSong>() : std::span<const RemoteSong>(*songs), rows,
                       [&guard] { return guard.is_cancelled(); });
  // A first sync into an empty library writes its rows without the list indexes.
  library::import::DeferredTrackIndexes deferred(pool, library_id, fetches.writes());
  std::vector<FileAnalysisResult> batch;
  batch.reserve(chunk_size);
  std::size_t committed = 0;  // the songs before it are stored
  // The value of `committed` at the last report sent.
  std::size_t reported = 0;
  const auto write_batch = [&](std::size_t upto) -> Result<void> {
    // The exchange leaves `batch` empty and without its storage, hence the new reserve below.
    auto saved = write_chunk(*pool, library_id, std::exchange(batch, {}));
    if (!saved) return fail(std::move(saved.error()));
    batch.reserve(chunk_size);
    written += *saved;
    // `upto` is a position in the listing, not a number of rows, so songs that needed no write
    // count as done too.
    committed = upto;
    return {};
  };
  // With 250 songs the steps end at 100, 200 and 250. Suppose they yield 30, 90 and 10 records:
  // the batch fills at the 70th record of the second step and is written there, 20 records wait,
  // and the last step writes the remaining 30.
  for (std::size_t at = 0; at < songs->size(); at += chunk_size) {
    // Checked once per step. Records gathered but not yet written are dropped; batches already
    // committed stay.
    if (guard.is_cancelled()) {
      outcome.cancelled = true;
      break;
    }
    const std::size_t end = std::min(songs->size(), at + chunk_size);
    for (std::size_t i = at; i < end; ++i) {
      // Settled up to and including this song before prepare_song reads `rows` for it.
      fetches.settle(i + 1, rows);
      auto record = prepare_song(&*backend, covers_dir, account, (*songs)[i], rows);
      // A song without a record needs no write and takes no place in the batch.
      if (!record) continue;
      batch.push_back(std::move(*record));
      if (batch.size() == chunk_size)
        if (auto w = write_batch(i + 1); !w) return fail(std::move(w.error()));
    }
    // With nothing waiting, every song up to `end` is dealt with. A partly filled batch is written
    // only at the end of the listing; before that `committed` stays at the last write, so progress
    // never counts songs still in memory.
    if (batch.empty()) {
      committed = end;
    } else if (end == songs->size()) {
      if (auto w = write_batch(end); !w) return fail(std::move(w.error()));
    }
    // Both start at 0, so this also guarantees that `committed - 1` below is a valid index.
    if (committed == reported) continue;
    const auto now = Clock::now();
    // Sent for the first report, after 100 ms, or when the last song is stored, so the final count
    // is not lost to the interval. A report that is not due leaves `reported` behind, and a later
    // step can catch up.
    const bool due = !last_sent || (now >= *last_sent && now - *last_sent >= progress_step) || committed == outcome.total;
    if (due && progress) {
      progress(Saving{(*songs)[committed - 1].title, committed, outcome.total, written});
      last_sent = now;
      reported = committed;
    }
  }

  // Done for a cancelled run as well, and before the removals and updates that follow.
  deferred.restore();
  // After a cancelled pass `seen` covers only part of the listing, and remove_missing would take
  // the unvisited songs for deleted ones.
  if (!outcome.cancelled) {
    if (auto gone = remove_missing(*pool, library_id, rows.seen, library->name)) removed = *gone;
    if (auto regrouped = album_regroup::regroup(*pool, library_id); !regrouped)
      log::warn("💿 Albums distants non réunis : {}", regrouped.error());
    auto keep = feedback_service::changed_since(*pool, account, posts_mark);
    // Without the leave-alone set nothing is applied, since newer local likes could be
    // overwritten; the read error is passed on as the result. Like the other steps of this block,
    // a failure here does not fail the sync.
    auto applied = keep ? feedback_service::apply_server_state(*pool, account, library_id, *songs, backend->kind(), *keep)
                        : db::DbResult<std::pair<std::uint64_t, std::uint64_t>>(db::fail(std::move(keep.error())));
    if (!applied)
      log::warn("☁️  Favoris et notes du serveur non appliqués : {}", applied.error().text());
    else if (applied->first + applied->second > 0)
      log::info("☁️  Depuis le serveur : {} favori(s), {} note(s)", applied->first, applied->second);
    if (auto mirrored = playlist::apply_server_playlists(*pool, account, *client))
      log::info("☁️  {} playlist(s) du serveur à jour", *mirrored);
    else
      log::warn("☁️  Playlists du serveur non synchronisées : {}", mirrored.error());
    (void)db::Query("UPDATE media_servers SET last_sync_at = CURRENT_TIMESTAMP WHERE id = ?").bind(account).run(*pool);
  }
  log::info("☁️  {} synchronisée en {:.1f} s : {} écrits, {} retirés", library->name,
            static_cast<double>(millis_since(started)) / 1000.0, written, removed);
  return outcome;
}

// Wraps run in the import events. An unknown library fails before "import-start"; once that event
// is sent, "import-complete" follows whether run succeeds or returns an error, so a listener is
// not left waiting.
Result<void> sync_library(const helper::event::Emitter& emit, const std::shared_ptr<db::Pool>& pool,
                          const library::import::ImportGuard& guard, std::int64_t library_id) {
  const auto started = Clock::now();
  auto library = LibraryRepository::find_library_by_id(*pool, library_id);
  if (!library) return fail(library.error().text());
  // The events carry the server's name where there is one, otherwise the library's.
  const std::string directory = library->server_name ? *library->server_name : library->name;
  helper::event::send_event(emit, "import-start", library::import::start_payload(library_id, directory));
  const auto covers_dir = library::import::create_context(pool).covers_dir;
  const ProgressFn progress = [&](const SyncProgress& step) {
    if (const auto* listing = std::get_if<Listing>(&step)) {
      helper::event::send_event(emit, "import-listing",
                                library::import::listing_payload(library_id, directory, listing->found));
      return;
    }
    const auto& saving = std::get<Saving>(step);
    helper::event::send_event(emit, "import-progress",
                              library::import::progress_payload(library_id, directory, saving.current, saving.total,
                                                                saving.file_name, saving.added));
  };
  auto outcome = run(covers_dir, library_id, progress, pool, guard);
  // A cancelled run is still an outcome and kicks the offline loop too; only an error skips it.
  if (outcome) offline_service::kick(emit, pool);
  // After an error the payload reports a total of 0 and not cancelled; the error itself goes to
  // the caller below.
  helper::event::send_event(emit, "import-complete",
                            library::import::complete_payload(library_id, directory, outcome ? outcome->total : 0,
                                                              outcome && outcome->cancelled, millis_since(started), 0));
  if (!outcome) return fail(std::move(outcome.error()));
  return {};
}

// Registers sync_library as the import code's remote sync; the lambda only reorders the arguments
// and captures nothing.
void install() {
  library::import::set_remote_sync([](const helper::event::Emitter& emit, const std::shared_ptr<db::Pool>& pool,
                                      const library::import::ImportGuard& guard, std::int64_t library_id) {
    return sync_library(emit, pool, guard, library_id);
  });
}

}  // namespace kal::service::external_server::sync_service
