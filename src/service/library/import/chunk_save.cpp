#include "service/library/import/chunk_save.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <exception>
#include <span>

#include "helper/string/utf8.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/artwork/thumbnail_migration.hpp"
#include "service/library/import/analysis.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/save_analysed.hpp"

namespace kal::service::library::import {

namespace fs = std::filesystem;
namespace db = platform::db;
namespace repo = repository::library;
using mapper::library::TrackListView;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t chunk_size = 8;
constexpr auto spacing = std::chrono::milliseconds(100);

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

// Each file's outcome, in the chunk's order; sequentially on this thread
// when the parallel run throws.
std::vector<Etape> analyse_chunk(std::span<const fs::path> chunk, const IndexedFiles& index,
                                 const fs::path& covers_dir, FolderCovers& folder_covers) {
  std::vector<std::optional<Etape>> parallel(chunk.size());
  try {
    tbb::parallel_for(std::size_t{0}, chunk.size(), [&](std::size_t i) {
      parallel[i] = analyse_or_reuse(chunk[i], index, covers_dir, folder_covers);
    });
    std::vector<Etape> out;
    out.reserve(chunk.size());
    for (auto& e : parallel) out.push_back(std::move(*e));
    return out;
  } catch (...) {
    if (log::enabled(log::Level::Error)) {
      std::string names;
      for (const auto& p : chunk) {
        const auto name = p.filename();
        if (name.empty() || name == "." || name == "..") continue;
        if (!names.empty()) names += ", ";
        names += '"' + helper::string::to_utf8_lossy(name.native()) + '"';
      }
      log::error("⛔ PANIC : le lot parallèle a échoué, analyse séquentielle du lot : [{}]", names);
    }
  }
  std::vector<Etape> out;
  out.reserve(chunk.size());
  for (const auto& p : chunk) {
    try {
      out.push_back(analyse_or_reuse(p, index, covers_dir, folder_covers));
    } catch (const std::exception& e) {
      out.push_back(Failed{e.what()});
    } catch (...) {
      out.push_back(Failed{"analyse interrompue"});
    }
  }
  return out;
}

}  // namespace

void send_event(const Emitter& emit, std::string_view name, std::string payload) {
  if (!emit) return;
  try {
    emit(name, std::move(payload));
  } catch (...) {
  }
}

void RescanProgress::emit_progress(const Emitter& emit) {
  const auto now = Clock::now();
  if (throttled(last_emit, now, current >= total)) return;
  last_emit = now;
  platform::json::Json j;
  j["library_id"] = library_id;
  j["current"] = current;
  j["total"] = total;
  send_event(emit, "rescan-progress", dump(j));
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
                             bool cancelled, std::uint64_t duration_ms, std::uint64_t skipped) {
  platform::json::Json j;
  j["library_id"] = library_id;
  j["directory"] = std::string(directory);
  j["total"] = total;
  j["cancelled"] = cancelled;
  j["duration_ms"] = duration_ms;
  j["skipped"] = skipped;
  return dump(j);
}

Result<std::vector<TrackListView>> save_files_to_library(const Emitter& emit, std::string_view directory,
                                                         const std::vector<fs::path>& files,
                                                         const std::shared_ptr<db::Pool>& pool,
                                                         const ImportGuard& guard, std::int64_t library_id,
                                                         RescanProgress* progress) {
  const auto start = Clock::now();
  std::vector<TrackListView> rows;
  const auto context = create_context(pool);

  auto dir = find_or_create_dir(*pool, library_id, directory);
  if (!dir) return fail(std::move(dir.error()));

  const artwork::EventSink sink = [&emit](std::string_view name, std::string_view payload) {
    send_event(emit, name, std::string(payload));
  };
  for (const auto* kind : {"covers", "artists"}) {
    if (auto m = artwork::migrate_old_thumbnails(kind, context.covers_dir, *pool, sink); !m)
      return fail(std::move(m.error()));
  }

  const std::uint64_t total = files.size();
  log::info("📁 {} fichiers trouvés dans {}", total, directory);
  std::uint64_t current = 0;
  std::vector<std::pair<std::string, std::string>> skipped;
  const fs::path covers_dir = context.covers_dir;
  bool cancelled = false;
  std::uint64_t added = 0;
  FolderCovers folder_covers;
  IndexedFiles index;
  if (auto loaded = repo::indexed_with_size_by_path(*pool, library_id)) index = std::move(*loaded);
  std::optional<Clock::time_point> last_event;

  const std::span<const fs::path> all(files);
  for (std::size_t begin = 0; begin < all.size(); begin += chunk_size) {
    if (guard.is_cancelled()) {
      cancelled = true;
      break;
    }
    const auto chunk = all.subspan(begin, std::min(chunk_size, all.size() - begin));
    auto outcomes = analyse_chunk(chunk, index, covers_dir, folder_covers);

    // Rows of unchanged files, read before the write lock; a miss is
    // analysed again here, still outside the transaction.
    std::vector<std::optional<TrackListView>> stored(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const auto* same = std::get_if<Unchanged>(&outcomes[i]);
      if (!same) continue;
      auto view = repo::LibraryTrackRepository::find_track_view_by_file_id(*pool, same->file_id);
      if (view && *view) {
        stored[i] = std::move(**view);
        continue;
      }
      try {
        outcomes[i] = analyse_file_sync(chunk[i], covers_dir, folder_covers);
      } catch (const std::exception& e) {
        outcomes[i] = Failed{e.what()};
      }
    }

    auto tx = db::Transaction::begin_write(*pool);
    if (!tx) return fail(fmt::format("Failed to begin transaction: {}", tx.error().text()));
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const auto& path = chunk[i];
      ++current;
      const auto name = display_name(path);
      const auto now = Clock::now();
      if (!throttled(last_event, now, current == total)) {
        last_event = now;
        send_event(emit, "import-progress", progress_payload(library_id, directory, current, total, name, added));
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
        skipped.emplace_back(path.native(), failed->message);
        continue;
      }
      auto* analysed = std::get_if<Analysed>(&outcomes[i]);
      if (!analysed) continue;  // an unchanged file is either stored or analysed above
      auto saved = save_analysed_to_db(*tx, std::move(analysed->result), dir->id, library_id);
      if (!saved) {
        log::warn("⚠️ DB ignoré {} : {}", name, saved.error());
        skipped.emplace_back(path.native(), saved.error());
        continue;
      }
      if (saved->is_new) ++added;
      rows.push_back(std::move(saved->view));
    }
    if (auto c = tx->commit(); !c) return fail(fmt::format("Failed to commit transaction: {}", c.error().text()));
  }

  const auto elapsed = std::max(Clock::now() - start, Clock::duration::zero());
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const std::string suffix = skipped.empty() ? std::string() : fmt::format(" — {} fichier(s) ignoré(s)", skipped.size());
  log::info("✅ Import terminé : {} fichiers en {:.2f}s ({:.0f} fichiers/sec){}", rows.size(), seconds,
            static_cast<double>(rows.size()) / std::max(seconds, 0.001), suffix);

  std::int64_t size = 0;
  for (const auto& r : rows) size += r.size;
  (void)repo::LibraryDirRepository::update_scan_result(*pool, dir->id, static_cast<std::int64_t>(rows.size()), size,
                                                       cancelled ? "cancelled" : "completed", std::nullopt);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  send_event(emit, "import-complete",
             complete_payload(library_id, directory, rows.size(), cancelled, static_cast<std::uint64_t>(ms),
                              skipped.size()));
  return rows;
}

}  // namespace kal::service::library::import
