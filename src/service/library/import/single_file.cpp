#include "service/library/import/single_file.hpp"

#include <fmt/core.h>

#include <functional>

#include "core/audio_analyser/audio_analyser.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/library/import/analysis.hpp"
#include "service/library/import/save_analysed.hpp"

namespace kal::service::library::import {

namespace db = platform::db;
namespace repo = repository::library;
using mapper::library::TrackListView;

namespace {

// How one call reaches a connection: the caller's, or one from the pool for
// each phase.
using WithConnection = std::function<Result<TrackListView>(
    const std::function<Result<TrackListView>(db::Connection&)>&)>;

// The stored view of an unchanged file, or none (any failure counts as changed).
std::optional<TrackListView> stored_view(db::Connection& conn, std::int64_t library_id, const std::string& path,
                                         const FileFacts& facts) {
  auto row = repo::LibraryFilesRepository::find_by_library_and_path(conn, library_id, path);
  if (!row || !*row) return std::nullopt;
  const auto& file = **row;
  if (file.status != "indexed" || file.modified_at != facts.modified_at || file.size != facts.size)
    return std::nullopt;
  auto view = repo::LibraryTrackRepository::find_track_view_by_file_id(conn, file.id);
  if (!view || !*view) return std::nullopt;
  return std::move(**view);
}

Result<TrackListView> save(const WithConnection& with_connection, std::string_view path_text,
                           const std::optional<std::string>& library_dir_id, const LibrarySaveContext& context,
                           std::int64_t library_id, bool always_reanalyse) {
  const std::string path(path_text);
  auto facts = read_file_facts(path);
  if (!facts) return fail(fmt::format("Failed to read file metadata: {}", facts.error()));

  if (!always_reanalyse) {
    std::optional<TrackListView> unchanged;
    auto checked = with_connection([&](db::Connection& conn) -> Result<TrackListView> {
      unchanged = stored_view(conn, library_id, path, *facts);
      return TrackListView{};
    });
    if (!checked) return fail(std::move(checked.error()));
    if (unchanged) return std::move(*unchanged);
  }

  auto audio = core::audio_analyser::AudioAnalyser::analyse_inner(path, true, true);
  if (!audio) return fail(std::move(audio.error()));
  FileAnalysisResult analysis;
  analysis.path = path;
  analysis.filename = file_name_of(path);
  analysis.extension = extension_of(path);
  analysis.size = facts->size;
  analysis.modified_at = facts->modified_at;
  analysis.audio = std::move(*audio);
  if (!analysis.audio.tags.attached_images.empty())
    analysis.cover_path = store_cover(context.covers_dir, analysis.audio.tags.attached_images.front().bytes);

  return with_connection([&](db::Connection& conn) -> Result<TrackListView> {
    auto tx = db::Transaction::begin_write(conn);
    if (!tx) return fail(fmt::format("Failed to begin transaction: {}", tx.error().text()));
    auto saved = save_analysed_to_db(*tx, std::move(analysis), library_dir_id, library_id, always_reanalyse);
    if (!saved) return fail(std::move(saved.error()));  // rolled back by the destructor
    if (auto c = tx->commit(); !c) return fail(fmt::format("Failed to commit transaction: {}", c.error().text()));
    return std::move(saved->view);
  });
}

}  // namespace

Result<TrackListView> save_track_to_library(std::string_view path, const std::optional<std::string>& library_dir_id,
                                            const LibrarySaveContext& context, std::int64_t library_id,
                                            bool always_reanalyse) {
  const WithConnection pooled = [&](const std::function<Result<TrackListView>(db::Connection&)>& body)
      -> Result<TrackListView> {
    if (!context.pool) return fail("Failed to acquire connection: no database pool");
    auto lease = context.pool->acquire();
    if (!lease) return fail(fmt::format("Failed to acquire connection: {}", lease.error().text()));
    return body(**lease);
  };
  return save(pooled, path, library_dir_id, context, library_id, always_reanalyse);
}

Result<TrackListView> save_track_to_library_tx(db::Connection& conn, std::string_view path,
                                               const std::optional<std::string>& library_dir_id,
                                               const LibrarySaveContext& context, std::int64_t library_id,
                                               bool always_reanalyse) {
  const WithConnection held = [&](const std::function<Result<TrackListView>(db::Connection&)>& body) {
    return body(conn);
  };
  return save(held, path, library_dir_id, context, library_id, always_reanalyse);
}

}  // namespace kal::service::library::import
