#pragma once
// The regrouping of album records whose folder is not recorded yet, run once
// per start before anything else uses the database: each record gets its
// folder, the records of one library sharing a title key and a folder become
// one, which gets an owner (the album-artist tag most named, else "Various
// Artists" for several track artists) and is recounted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "repository/library/track_rows.hpp"

namespace kal::service::library::album_merge {

struct ConsolidationReport {
  std::int64_t albums = 0;          // records read
  std::int64_t merged_groups = 0;   // groups of two or more records, or folded into a record with that folder
  std::int64_t duplicates = 0;      // records merged away and deleted
  std::int64_t compilations = 0;    // merged groups marked as compilations
  std::int64_t skipped_groups = 0;  // groups whose writes failed and were undone; retried next start
};

// One album record under consolidation.
struct Fiche {
  std::string album_id;
  std::int64_t library_id = 0;
  std::string title_normalized;
  std::string artist_id;
  std::optional<std::string> cover_url;
  std::string album_dir;                   // "" for a record without tracks
  std::vector<std::string> track_artists;  // every track's main artist, repeats included
  std::vector<std::string> tag_artists;    // first name of every non-blank album-artist tag
  std::int64_t track_count = 0;
};

// One record per album id, in the order first met. The folder is the album
// root most of the record's tracks share; among equal counts the smallest
// folder text in byte order.
std::vector<Fiche> build_fiches(const std::vector<repository::library::AlbumMergeRow>& rows);

// Survivor first: a cover URL (even empty) before none, then more tracks,
// then the smaller album id in byte order.
void sort_survivor_first(std::vector<const Fiche*>& group);

// The album-artist name most often given over the group (compared exactly),
// the smallest in byte order among equal counts; none without any tag.
std::optional<std::string> tag_owner(const std::vector<const Fiche*>& group);

// Regroups every record without folder. When there is one, the records and
// the artists are read and every write made in one write transaction on the
// pool, each group inside a savepoint: a group whose writes fail is undone
// alone, logged at warning level and left for the next start. A group whose
// library, title key and folder match a record that has its folder already
// is folded into that record, which keeps its owner and type. Errors, the
// transaction then undone whole: "Lecture des albums : {}", "Ouverture de la
// transaction : {}", "Lecture des artistes : {}", "Validation : {}", and the
// texts of recount_library. Blocking; start-up only.
Result<ConsolidationReport> consolidate(platform::db::Pool& pool);

}  // namespace kal::service::library::album_merge
