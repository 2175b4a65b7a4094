#include "service/library/import/chunk_save.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "helper/files/atomic_write.hpp"
#include "platform/db/checkpointer.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/chunk_count_repository.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/library/library_track_artist_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/artwork/thumbnail_migration.hpp"
#include "service/library/import/analysis.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/deferred_indexes.hpp"
#include "service/library/import/failed_files.hpp"
#include "service/library/import/save_analysed.hpp"
#include "service/library/import/skipped_files.hpp"

namespace kal::service::library::import {

namespace fs = std::filesystem;
namespace db = platform::db;
namespace repo = repository::library;
using mapper::library::TrackListView;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t chunk_size = 8;
// The analyses run this many chunks ahead of the chunk being saved.
constexpr std::size_t lookahead_chunks = 4;
// Analyses held at once (each with its picture until its cover is readied).
constexpr std::size_t max_held_analyses = 64;
static_assert((lookahead_chunks + 1) * chunk_size <= max_held_analyses);
// The reuse tests run this many chunks ahead at a time.
constexpr std::size_t window_chunks = 32;
// At most this many views of unchanged files are read in one statement.
constexpr std::size_t lookahead_ids = 256;
constexpr auto spacing = std::chrono::milliseconds(100);
// The page cache a chunk's transaction runs with. A commit's time grows with
// the pages its connection caches (a walk over the cache, in the profile):
// with the pool's 64 MB the commits of a first import took a third more
// time and the saves no less; 2 MB made the saves slower.
constexpr std::string_view chunk_cache_pragma = "PRAGMA cache_size = -8000";

std::string dump(const platform::json::Json& j) {
  return j.dump(-1, ' ', false, platform::json::Json::error_handler_t::replace);
}

std::string display_name(const fs::path& path) {
  auto name = file_name_of(path.native());
  return name.empty() ? std::string("?") : name;
}

// Held back when the last event is under 100 ms old and this is not the last.
bool throttled(const std::optional<Clock::time_point>& last, Clock::time_point now, bool last_one) {
  if (!last || last_one) return false;
  return now <= *last || now - *last < spacing;
}

void log_panic(std::span<const fs::path> chunk) {
  if (!log::enabled(log::Level::Error)) return;
  std::string names;
  for (const auto& p : chunk) {
    const auto name = p.filename();
    if (name.empty() || name == "." || name == "..") continue;
    if (!names.empty()) names += ", ";
    names += '"' + platform::text::to_utf8_lossy(name.native()) + '"';
  }
  log::error("⛔ PANIC : le lot parallèle a échoué, analyse séquentielle du lot : [{}]", names);
}

// The reuse tests of the files ahead, run on the data-parallel pool a window
// of chunks at a time (they have no side effect), kept until their chunk is
// handled. A window whose parallel run threw holds nothing: its chunks are
// then analysed one file after another.
class ReuseTests {
 public:
  ReuseTests(std::span<const fs::path> files, const IndexedFiles& index) : files_(files), index_(index) {}

  // The test of the file at `position`, running the window that holds it
  // when needed; none when that window failed.
  const std::optional<Reuse>& at(std::size_t position) {
    while (position >= base_ + tests_.size()) run_window();
    return tests_[position - base_];
  }
  // The test when already run (or none).
  const std::optional<Reuse>* known(std::size_t position) const {
    if (position < base_ || position >= base_ + tests_.size()) return nullptr;
    return &tests_[position - base_];
  }
  // Forgets the tests before `position`.
  void drop_before(std::size_t position) {
    while (base_ < position && !tests_.empty()) {
      tests_.pop_front();
      ++base_;
    }
  }

 private:
  void run_window() {
    const std::size_t from = base_ + tests_.size();
    const std::size_t count = std::min(window_chunks * chunk_size, files_.size() - from);
    std::vector<std::optional<Reuse>> window(count);
    try {
      // Run on the writer's thread: it takes no task of the chunks ahead meanwhile.
      tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(std::size_t{0}, count,
                          [&](std::size_t i) { window[i] = reuse_test(files_[from + i], index_, &failed_files()); });
      });
    } catch (...) {
      for (auto& t : window) t.reset();
    }
    for (auto& t : window) tests_.push_back(std::move(t));
  }

  std::span<const fs::path> files_;
  const IndexedFiles& index_;
  std::size_t base_ = 0;
  std::deque<std::optional<Reuse>> tests_;
};

// The pool's own cache size, given back to a chunk's connection before its
// commit returns it to the pool.
std::string pool_cache_size(const db::Pool& pool) {
  for (const auto& [name, value] : pool.connect_options().pragmas)
    if (name == "cache_size") return value;
  return "-2000";  // SQLite's default
}

// One chunk's analysis, made in steps: the reuse tests, the probes of the
// files left pending (reading, and readying their covers: shrunk and synced
// under temporary names) on the data-parallel pool as a task of the chunk's
// own group, then the store of their covers (renames). A step that throws
// marks the chunk for the sequential path. The chunk waits for its task when
// it goes; the covers readied and never stored are removed with
// `folder_covers`.
struct ChunkAnalysis {
  std::size_t begin = 0;
  std::span<const fs::path> paths;
  std::vector<std::optional<Etape>> outcomes;
  std::vector<std::pair<std::size_t, Pending>> pending;
  std::vector<CoverStage> stages;  // by pending file
  bool failed = false;
  tbb::task_group group;

  ChunkAnalysis(std::size_t at, std::span<const fs::path> chunk, ReuseTests& tests)
      : begin(at), paths(chunk), outcomes(chunk.size()) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const auto& test = tests.at(at + i);
      if (!test) {
        failed = true;
        return;
      }
      if (const auto* same = std::get_if<Unchanged>(&*test)) {
        outcomes[i] = *same;
      } else if (const auto* no = std::get_if<Failed>(&*test)) {
        outcomes[i] = *no;
      } else {
        pending.emplace_back(i, std::get<Pending>(*test));
      }
    }
    stages.resize(pending.size());
  }
  ~ChunkAnalysis() { wait(); }
  ChunkAnalysis(const ChunkAnalysis&) = delete;
  ChunkAnalysis& operator=(const ChunkAnalysis&) = delete;

  // Files not yet probed are left when `stop` is set (the chunk is then
  // dropped). The save needs only the stored cover: the pictures go once
  // their cover is readied.
  void probe(const std::atomic<bool>& stop, const fs::path& covers_dir, FolderCovers& folder_covers) {
    if (failed || pending.empty()) return;
    try {
      tbb::parallel_for(std::size_t{0}, pending.size(), [&](std::size_t k) {
        if (stop.load(std::memory_order_relaxed)) return;
        const auto& [i, facts] = pending[k];
        outcomes[i] = probe_pending(paths[i], facts);
        auto* analysed = std::get_if<Analysed>(&*outcomes[i]);
        if (!analysed) return;
        // The save's own computing too, so that the writer only runs SQL.
        prepare_save(analysed->result);
        stages[k] = stage_cover_of(paths[i], analysed->result, covers_dir, folder_covers);
        auto& pictures = analysed->result.audio.tags.attached_images;
        pictures.clear();
        pictures.shrink_to_fit();
      });
    } catch (...) {
      failed = true;
    }
  }

  // Renames only (what was readied), on the calling thread.
  void cover() {
    if (failed) return;
    try {
      for (std::size_t k = 0; k < pending.size(); ++k) {
        const std::size_t i = pending[k].first;
        auto* analysed = outcomes[i] ? std::get_if<Analysed>(&*outcomes[i]) : nullptr;
        if (analysed) store_cover_of(stages[k], analysed->result);
      }
    } catch (...) {
      failed = true;
    }
  }

  // A chunk with no file to analyse starts no task.
  void start_probe(const std::atomic<bool>& stop, const fs::path& covers_dir, FolderCovers& folder_covers) {
    if (!failed && !pending.empty())
      run([this, &stop, &covers_dir, &folder_covers] { probe(stop, covers_dir, folder_covers); });
  }
  // Until the probe started has ended. The workers run the probes, oldest
  // chunk first; only one still waiting for a worker after a while (or
  // with fewer than two workers, where the analyses rather than the writes
  // are the limit) is helped with on this thread, which may then run tasks
  // of other chunks first.
  void wait() noexcept {
    try {
      static const bool workers = tbb::this_task_arena::max_concurrency() > 2;
      if (workers) {
        std::unique_lock lock(steps_mutex);
        steps_done.wait_for(lock, help_after, [this] { return steps_running == 0; });
      }
      group.wait();
    } catch (...) {
      failed = true;
    }
  }

  // Each file's outcome, in the chunk's order; after a failed step the whole
  // chunk again, one file after another on this thread.
  std::vector<Etape> take(const IndexedFiles& index, const fs::path& covers_dir, FolderCovers& folder_covers) {
    std::vector<Etape> out;
    out.reserve(paths.size());
    if (!failed && std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); })) {
      for (auto& o : outcomes) out.push_back(std::move(*o));
      return out;
    }
    log_panic(paths);
    for (const auto& p : paths) {
      try {
        out.push_back(analyse_or_reuse(p, index, covers_dir, folder_covers, &failed_files()));
      } catch (const std::exception& e) {
        out.push_back(Failed{e.what()});
      } catch (...) {
        out.push_back(Failed{"analyse interrompue"});
      }
    }
    return out;
  }

 private:
  static constexpr auto help_after = std::chrono::milliseconds(50);

  template <class F>
  void run(F step) {
    {
      std::lock_guard lock(steps_mutex);
      ++steps_running;
    }
    group.run([this, step = std::move(step)] {
      struct Ended {
        ChunkAnalysis& chunk;
        ~Ended() {
          {
            std::lock_guard lock(chunk.steps_mutex);
            --chunk.steps_running;
          }
          chunk.steps_done.notify_all();
        }
      } ended{*this};
      step();
    });
  }

  std::mutex steps_mutex;
  std::condition_variable steps_done;
  int steps_running = 0;
};

// The chunks admitted ahead of the one being saved, in their order, their
// probes running. Going, it stops the probes not begun and waits for the
// others.
struct Lookahead {
  std::atomic<bool> stop{false};
  std::deque<std::unique_ptr<ChunkAnalysis>> chunks;

  ~Lookahead() { drop(); }
  void drop() {
    stop = true;
    chunks.clear();
  }
  // The first chunk once probed.
  std::unique_ptr<ChunkAnalysis> take() {
    auto chunk = std::move(chunks.front());
    chunks.pop_front();
    chunk->wait();
    return chunk;
  }
};

}  // namespace

db::DbResult<ChunkWriter> ChunkWriter::begin(db::Pool& pool, std::int64_t library_id) {
  // A log past its limit is checkpointed before this chunk adds to it.
  if (const auto& checkpointer = pool.connect_options().checkpointer) checkpointer->wait_for_room();
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  // Only a limit: an error leaves the pool's size, which is as right.
  // Through the statement cache: a script would be parsed again each chunk.
  (void)db::Query(chunk_cache_pragma).run(tx->connection());
  ChunkWriter writer(std::move(*tx), library_id, "PRAGMA cache_size = " + pool_cache_size(pool));
  // Without it (a database short of the table) the trigger counts each row.
  writer.counting_paused_ = repo::ChunkCountRepository::pause(writer.tx_, library_id).has_value();
  return writer;
}

db::DbResult<void> ChunkWriter::add_counts() {
  if (!counting_paused_) return {};
  auto added = repo::ChunkCountRepository::add_tracks(tx_, library_id_, counted_);
  if (added) {
    counting_paused_ = false;
    counted_.clear();
  }
  return added;
}

db::DbResult<void> ChunkWriter::commit() {
  if (auto r = add_counts(); !r) return r;
  return tx_.commit();
}

Result<SavedTrack> ChunkWriter::save(FileAnalysisResult record, const std::optional<std::string>& library_dir_id) {
  auto saved = save_analysed_to_db(tx_, std::move(record), library_dir_id, library_id_, false, true, true);
  if (saved) {
    for (auto& artist_id : saved->pending_links) links_.push_back({saved->view.id, std::move(artist_id)});
    if (counting_paused_ && saved->inserted) counted_.push_back(std::move(*saved->inserted));
  }
  if (saved && saved->recount) {
    // Changed files leave the empty albums and the counters to the chunk's end.
    refresh_ = true;
    auto& touched = saved->touched;
    scope_.left_albums.insert(scope_.left_albums.end(), touched.left_albums.begin(), touched.left_albums.end());
    scope_.artists.insert(scope_.artists.end(), touched.artists.begin(), touched.artists.end());
  }
  return saved;
}

Result<void> ChunkWriter::finish() {
  if (!links_.empty() && !repo::LibraryTrackArtistRepository::insert_links(tx_, library_id_, links_)) {
    // One at a time, as each save made its own: a refused link is only told.
    for (const auto& link : links_)
      if (auto r = repo::LibraryTrackArtistRepository::insert_library_track_artist(tx_, library_id_, link.track_id,
                                                                                 link.artist_id);
          !r)
        log::warn("⚠️ Liaison artiste ↔ piste refusée ({} / {}) : {}", link.artist_id, link.track_id,
                  r.error().text());
  }
  links_.clear();
  // Before the refreshes, which read the counters.
  if (auto r = add_counts(); !r) return fail(fmt::format("Failed to update track: {}", r.error().text()));
  auto finished = refresh_ ? finish_refreshes(tx_, library_id_, std::move(scope_)) : Result<void>{};
  refresh_ = false;
  scope_ = {};
  (void)db::Query(own_cache_pragma_).run(tx_.connection());
  return finished;
}

void RescanProgress::emit_progress(const helper::event::Emitter& emit) {
  const auto now = Clock::now();
  if (throttled(last_emit, now, current >= total)) return;
  last_emit = now;
  platform::json::Json j;
  j["library_id"] = library_id;
  j["current"] = current;
  j["total"] = total;
  helper::event::send_event(emit, "rescan-progress", dump(j));
}

std::string progress_payload(std::int64_t library_id, std::string_view directory, std::uint64_t current,
                             std::uint64_t total, std::string_view file_name, std::uint64_t added) {
  platform::json::Json j;
  j["library_id"] = library_id;
  j["directory"] = std::string(directory);
  j["current"] = current;
  j["total"] = total;
  j["percent"] = total == 0 ? std::uint64_t{0} : current * 100 / total;
  j["file_name"] = std::string(file_name);
  j["added"] = added;
  return dump(j);
}

std::string complete_payload(std::int64_t library_id, std::string_view directory, std::uint64_t total,
                             bool cancelled, std::uint64_t duration_ms, std::uint64_t skipped,
                             std::uint64_t temporaries_removed) {
  platform::json::Json j;
  j["library_id"] = library_id;
  j["directory"] = std::string(directory);
  j["total"] = total;
  j["cancelled"] = cancelled;
  j["duration_ms"] = duration_ms;
  j["skipped"] = skipped;
  j["temporaries_removed"] = temporaries_removed;
  return dump(j);
}

Result<std::vector<TrackListView>> save_files_to_library(
    const helper::event::Emitter& emit, std::string_view directory, const std::vector<fs::path>& files,
    const std::shared_ptr<db::Pool>& pool, const ImportGuard& guard, std::int64_t library_id,
    RescanProgress* progress, const SaveRun& run) {
  std::vector<TrackListView> rows;
  const auto context = create_context(pool);

  auto dir = find_or_create_dir(*pool, library_id, directory);
  if (!dir) return fail(std::move(dir.error()));

  const artwork::EventSink sink = [&emit](std::string_view name, std::string_view payload) {
    helper::event::send_event(emit, name, std::string(payload));
  };
  for (const auto* kind : {"covers", "artists"}) {
    if (auto m = artwork::migrate_old_thumbnails(kind, context.covers_dir, *pool, sink); !m)
      return fail(std::move(m.error()));
  }
  // Covers readied by an import that was killed before storing them.
  if (const auto swept = helper::files::remove_stale_temporaries(context.covers_dir / "albums" / "full"))
    log::info("🧹 {} couverture(s) temporaire(s) d'un import interrompu supprimée(s)", swept);

  const std::uint64_t total = files.size();
  log::info("📁 {} fichiers trouvés dans {}", total, directory);
  std::uint64_t current_count = 0;
  std::vector<SkippedFile> skipped;
  for (const auto& path : run.misnamed) {
    log::warn("⚠️ Extension suivie d'un blanc, ignoré : {}", display_name(path));
    skipped.push_back({path.native(), "extension", {}});
  }
  const fs::path covers_dir = context.covers_dir;
  bool cancelled = false;
  std::uint64_t added = 0;
  FolderCovers folder_covers;
  IndexedFiles index;
  if (auto loaded = repo::indexed_with_size_by_path(*pool, library_id)) index = std::move(*loaded);
  std::optional<Clock::time_point> last_event;

  rows.reserve(files.size());
  const std::span<const fs::path> all(files);
  const auto chunk_at = [&](std::size_t at) { return all.subspan(at, std::min(chunk_size, all.size() - at)); };
  ReuseTests tests(all, index);
  // Built again below, or by the destructor on an early return.
  DeferredTrackIndexes deferred(pool, library_id, files.size());

  // Views of unchanged files read ahead, by file id, for the files before
  // `ahead_end`; read again after each write of this call.
  std::unordered_map<std::string, TrackListView> ahead;
  std::size_t ahead_end = 0;
  // A chunk whose files the reuse tests settled (none left to analyse).
  const auto settled = [&](std::size_t at) {
    for (std::size_t p = at; p < std::min(at + chunk_size, all.size()); ++p) {
      const auto* test = tests.known(p);
      if (!test || !*test || std::holds_alternative<Pending>(**test)) return false;
    }
    return true;
  };

  // The chunk being saved and those analysed meanwhile, at most
  // lookahead_chunks ahead. Their probes read, and ready covers under
  // temporary names; the covers of a chunk are stored once the cancel flag
  // was read for it.
  Lookahead window;
  std::size_t admitted_end = 0;
  const auto admit = [&] {
    while (window.chunks.size() < lookahead_chunks && admitted_end < all.size()) {
      auto chunk = std::make_unique<ChunkAnalysis>(admitted_end, chunk_at(admitted_end), tests);
      admitted_end += chunk->paths.size();
      chunk->start_probe(window.stop, covers_dir, folder_covers);
      window.chunks.push_back(std::move(chunk));
    }
  };
  std::unique_ptr<ChunkAnalysis> current;

  if (!all.empty()) {
    if (guard.is_cancelled()) {
      cancelled = true;
    } else {
      admit();
      current = window.take();
      current->cover();
    }
  }
  while (current) {
    const std::size_t begin = current->begin;
    const auto chunk = current->paths;
    const std::size_t after = begin + chunk.size();
    admit();
    auto outcomes = current->take(index, covers_dir, folder_covers);
    tests.drop_before(after);

    // Rows of unchanged files, read before the write lock, with those of the
    // following chunks while none of them has a file to save; a miss is
    // analysed again here, still outside the transaction.
    const auto writes = [&] {
      return std::any_of(outcomes.begin(), outcomes.end(), [](const Etape& e) { return std::holds_alternative<Analysed>(e); });
    };
    const bool any_unchanged =
        std::any_of(outcomes.begin(), outcomes.end(), [](const Etape& e) { return std::holds_alternative<Unchanged>(e); });
    if (run.stored_views && any_unchanged && begin >= ahead_end) {
      ahead.clear();
      std::vector<std::string> ids;
      for (const auto& e : outcomes)
        if (const auto* same = std::get_if<Unchanged>(&e)) ids.push_back(same->file_id);
      std::size_t end = after;
      if (!writes()) {
        while (end < all.size() && ids.size() < lookahead_ids && settled(end)) {
          const std::size_t stop = std::min(end + chunk_size, all.size());
          for (; end < stop; ++end)
            if (const auto* same = std::get_if<Unchanged>(&**tests.known(end))) ids.push_back(same->file_id);
        }
      }
      auto views = repo::LibraryTrackRepository::find_track_views_by_file_ids(*pool, ids);
      if (views) {
        for (auto& [id, view] : *views) ahead.emplace(std::move(id), std::move(view));
        ahead_end = end;
      } else {
        ahead_end = after;
      }
    }
    std::vector<std::optional<TrackListView>> stored(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const auto* same = std::get_if<Unchanged>(&outcomes[i]);
      if (!same) continue;
      if (!run.stored_views) {
        TrackListView counted;
        counted.id = same->file_id;
        counted.path = chunk[i].native();
        if (const auto it = index.find(counted.path); it != index.end()) counted.size = it->second.size;
        stored[i] = std::move(counted);
        continue;
      }
      if (const auto it = ahead.find(same->file_id); it != ahead.end()) {
        stored[i] = std::move(it->second);
        ahead.erase(it);
        continue;
      }
      try {
        outcomes[i] = analyse_file_sync(chunk[i], covers_dir, folder_covers);
      } catch (const std::exception& e) {
        outcomes[i] = Failed{e.what()};
      }
    }

    // A chunk with nothing to save takes no write lock.
    std::optional<ChunkWriter> tx;
    if (writes()) {
      auto began = ChunkWriter::begin(*pool, library_id);
      if (!began) return fail(fmt::format("Failed to begin transaction: {}", began.error().text()));
      tx.emplace(std::move(*began));
    }
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const auto& path = chunk[i];
      ++current_count;
      const auto name = display_name(path);
      const auto now = Clock::now();
      if (!throttled(last_event, now, current_count == total)) {
        last_event = now;
        helper::event::send_event(emit, "import-progress",
                                  progress_payload(library_id, directory, current_count, total, name, added));
      }
      if (progress) {
        ++progress->current;
        progress->emit_progress(emit);
      }
      if (stored[i]) {
        rows.push_back(std::move(*stored[i]));
        continue;
      }
      if (auto* failed = std::get_if<Failed>(&outcomes[i])) {
        log::warn("⚠️ Analyse ignorée {} : {}", name, failed->message);
        if (failed->stamp) failed_files().remember(path.native(), *failed->stamp, failed->message);
        skipped.push_back({path.native(), std::string(refusal_kind(failed->message)), failed->message});
        continue;
      }
      auto* analysed = std::get_if<Analysed>(&outcomes[i]);
      if (!analysed) continue;  // an unchanged file is either stored or analysed above
      auto saved = tx->save(std::move(analysed->result), dir->id);
      if (!saved) {
        log::warn("⚠️ DB ignoré {} : {}", name, saved.error());
        skipped.push_back({path.native(), "database", saved.error()});
        continue;
      }
      if (saved->is_new) ++added;
      failed_files().forget(path.native());
      rows.push_back(std::move(saved->view));
    }

    std::unique_ptr<ChunkAnalysis> next;
    if (!window.chunks.empty()) {
      next = window.take();
      if (guard.is_cancelled()) {
        cancelled = true;
        next.reset();
        window.drop();
      }
    }
    if (tx) {
      if (auto finished = tx->finish(); !finished) return fail(std::move(finished.error()));
      if (auto c = tx->commit(); !c) return fail(fmt::format("Failed to commit transaction: {}", c.error().text()));
      ahead.clear();
      ahead_end = 0;
    }
    // Past its cancel point: the next chunk's covers are stored.
    if (next) next->cover();
    current = std::move(next);
  }

  deferred.restore();
  const auto elapsed = std::max(Clock::now() - run.started, Clock::duration::zero());
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const std::string suffix = skipped.empty() ? std::string() : fmt::format(" — {} fichier(s) ignoré(s)", skipped.size());
  log::info("✅ Import terminé : {} fichiers en {:.2f}s ({:.0f} fichiers/sec){}", rows.size(), seconds,
            static_cast<double>(rows.size()) / std::max(seconds, 0.001), suffix);

  std::int64_t size = 0;
  for (const auto& r : rows) size += r.size;
  (void)repo::LibraryDirRepository::update_scan_result(*pool, dir->id, static_cast<std::int64_t>(rows.size()), size,
                                                       cancelled ? "cancelled" : "completed", std::nullopt);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  const std::uint64_t skipped_count = skipped.size();
  skipped_files().store(library_id, directory, std::move(skipped));
  helper::event::send_event(emit, "import-complete",
                            complete_payload(library_id, directory, rows.size(), cancelled,
                                             static_cast<std::uint64_t>(ms), skipped_count, run.temporaries_removed));
  return rows;
}

}  // namespace kal::service::library::import
