#pragma once
// Writes one analysed file into a library's catalogue: file row, cache row,
// artists, album, track and links, inside the caller's open write
// transaction, under a savepoint of its own: a refused file leaves none of
// its rows behind and the transaction usable. Commits nothing. Blocking
// (database only; no file is read).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mapper/library/track_list_view.hpp"
#include "platform/db/transaction.hpp"
#include "platform/result.hpp"
#include "repository/library/chunk_count_repository.hpp"
#include "service/library/import/analysis.hpp"

namespace kal::service::library::import {

// What saves of changed files can have changed the counts of: the albums
// their tracks moved out of, and the artists of those tracks and albums.
struct RefreshScope {
  std::vector<std::string> left_albums;
  std::vector<std::string> artists;
};

struct SavedTrack {
  mapper::library::TrackListView view;
  bool is_new = false;  // the file row was not "indexed" before this save
  bool recount = false;  // the library's counters are left to the caller
  RefreshScope touched;  // this save's, when `recount` is set
  // The artists (in order) the caller links the new track to, when it asked
  // to make its links itself.
  std::vector<std::string> pending_links;
  // The track row as inserted, when this save inserted one.
  std::optional<repository::library::CountedTrack> inserted;
};

// An "indexed" row with the same modified seconds and size whose track
// exists is answered from the catalogue, unless `always_reanalyse`. A stored
// track of a changed file takes the new title, numbers, artist, album, cache
// row, tags and audio values (its plays, favourite, dates and rating stay,
// the rating unless the tag's changed) and its artist links are replaced;
// empty albums are then removed and the library's counters recomputed;
// with `defer_recount` the caller does both with finish_refreshes before its
// commit, once for all its saves whose `recount` is set: on a large library
// each costs tens of milliseconds. With `defer_links` the artist links of a
// new track are left to the caller (SavedTrack::pending_links), who makes
// them before anything reads them.
// Errors: "Failed to insert file: {}", "Failed to upsert cache: {}",
// "Failed to insert artist: {}", "Failed to insert library_artist: {}",
// "Failed to insert artist (album): {}", "Failed to insert album: {}",
// "Failed to insert track: {}", "Failed to update track: {}", the
// compilation switch's and the recount's texts.
Result<SavedTrack> save_analysed_to_db(platform::db::Transaction& tx, FileAnalysisResult analysis,
                                       const std::optional<std::string>& library_dir_id, std::int64_t library_id,
                                       bool always_reanalyse = false, bool defer_recount = false,
                                       bool defer_links = false);

// Removes the library's empty albums and recomputes its counters, after
// saves of changed files. Errors: "Failed to update track: {}", the
// recount's texts.
Result<void> finish_refreshes(platform::db::Executor ex, std::int64_t library_id);
// The same where the saves' scopes hold every album they can have emptied
// and (with the owners of the albums removed) every artist whose counts can
// have changed: only those are looked at.
Result<void> finish_refreshes(platform::db::Executor ex, std::int64_t library_id, RefreshScope scope);

// Fills `analysis.prepared` (artist split with the current rules, keys,
// album folder, tags text). Any thread; no database access.
void prepare_save(FileAnalysisResult& analysis);

// The album year of a tag: optional sign and decimal digits only, in range.
std::optional<std::int32_t> album_year(const std::optional<std::string>& year);

}  // namespace kal::service::library::import
