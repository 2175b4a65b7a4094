#pragma once
// Adds one file, named by its path, to a library, or brings its rows up to
// date: the entry points of add_files, of the tag editor's re-read and of
// the undo of a rename batch. Blocking (file system, decoding, database):
// run on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mapper/library/track_list_view.hpp"
#include "platform/db/connection.hpp"
#include "platform/result.hpp"
#include "service/library/import/analysis.hpp"
#include "service/library/import/context.hpp"

namespace kal::service::library::import {

// A read-only check first: a stored "indexed" row of the same modified
// seconds and size with its track answers the stored view (skipped when
// `always_reanalyse`, which the tag editor and the undo pass). Then the
// analysis (its folder's cover file standing in for a missing picture), with
// no connection held, and one write transaction for every row, so a refused
// file leaves nothing behind. Errors: "Failed to acquire connection: {}",
// "Failed to read file metadata: {}", the analyser's own text, "Failed to
// begin transaction: {}", "Failed to commit transaction: {}" and those of
// save_analysed_to_db.
Result<mapper::library::TrackListView> save_track_to_library(std::string_view path,
                                                             const std::optional<std::string>& library_dir_id,
                                                             const LibrarySaveContext& context,
                                                             std::int64_t library_id, bool always_reanalyse);

// The same on a connection the caller holds for the whole call (kept held,
// idle, during the analysis). The caller must not be inside a transaction.
Result<mapper::library::TrackListView> save_track_to_library_tx(platform::db::Connection& conn,
                                                                std::string_view path,
                                                                const std::optional<std::string>& library_dir_id,
                                                                const LibrarySaveContext& context,
                                                                std::int64_t library_id, bool always_reanalyse);

// save_track_to_library_tx (always reanalysing) for a file whose tags alone
// the tag writer has just rewritten; `before` are the file's facts read just
// before the write, `pictures_kept` says the write left its pictures as they
// were. When the stored row was current then (indexed, same modified seconds
// and size, its cache row complete), the audio values come from that row and
// only the tags and pictures are read again (AudioAnalyser::reread_tags);
// with the pictures kept, the stored cover of an embedded picture is kept
// when its file is still in the covers folder. Otherwise, or when the re-read
// is refused, the full analysis. Either way the rows written are the ones the
// full analysis gives. The rows of such saves running at the same time on
// connections of the context's pool share one write transaction (each file
// under its own savepoint, so a refused file leaves none of its rows; a
// failed commit fails them all). Errors: those of save_track_to_library_tx.
Result<mapper::library::TrackListView> save_tag_rewrite_tx(platform::db::Connection& conn,
                                                           std::string_view path,
                                                           const LibrarySaveContext& context,
                                                           std::int64_t library_id, const FileFacts& before,
                                                           bool pictures_kept);

}  // namespace kal::service::library::import
