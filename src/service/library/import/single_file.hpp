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

}  // namespace kal::service::library::import
