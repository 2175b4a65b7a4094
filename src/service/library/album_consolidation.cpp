/*
 * Gives album records without a folder their folder and merges those that share library, title key
 * and folder. Rows are first folded into one Fiche per album, then the fiches are grouped and each
 * group is sorted so that its first member survives. Each group is written inside its own
 * savepoint of a single write transaction, so a failed group can be undone while the others stay.
 * The artist cache lives through the whole pass and must be rolled back in step with the
 * savepoints. Library counts are redone once after the last group, just before the commit.
 */
#include "service/library/album_consolidation.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "helper/string/normalize.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/log/log.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/library_album_repository.hpp"
#include "service/library/album_folder.hpp"
#include "service/library/album_merge.hpp"

namespace kal::service::library::album_merge {

namespace {

namespace db = platform::db;
using repository::library::AlbumMergeRow;
using repository::library::ArtistRepository;
using repository::library::LibraryAlbumRepository;

constexpr std::string_view various_artists = "Various Artists";
// One name serves every group, because each savepoint is released before the next is opened.
constexpr std::string_view savepoint_sql = "SAVEPOINT album_group";
constexpr std::string_view release_sql = "RELEASE album_group";
// ROLLBACK TO undoes the writes but keeps the savepoint open, so RELEASE has to follow it.
constexpr std::string_view rollback_to_sql = "ROLLBACK TO album_group";

using GroupKey = std::tuple<std::int64_t, std::string, std::string>;

// Drops the value of a database result and keeps only success or a labelled error text.
template <class T>
Result<void> step(const db::DbResult<T>& r, std::string_view what) {
  if (!r) return std::unexpected(fmt::format("{} : {}", what, r.error().text()));
  return {};
}

// What one group adds to the report once its savepoint is released.
struct GroupCounts {
  std::int64_t merged_groups = 0;
  std::int64_t duplicates = 0;
  std::int64_t compilations = 0;
};

// The artist cache, remembering the keys added since the group began so that
// an undone group leaves no id of an undone artist behind.
struct GroupCache {
  ArtistCache& cache;
  std::vector<std::string> added;

  // Looks for the key before and after resolve_artist, which caches under the same normalized
  // name. The key is noted even when `id` is an error, since the artist may have been created and
  // cached before linking it to the library failed.
  Result<std::string> resolve(db::Executor ex, std::int64_t library_id, std::string_view name) {
    std::string key = helper::string::normalize_name(name);
    const bool known = cache.contains(key);
    auto id = resolve_artist(ex, cache, library_id, name);
    if (!known && cache.contains(key)) added.push_back(std::move(key));
    return id;
  }
  // To be called after the group's rollback: the ids of these keys belong to artist rows that no
  // longer exist, and a later group would otherwise reuse them.
  void forget_added() {
    for (const std::string& key : added) cache.erase(key);
    added.clear();
  }
};

// Comparing with the first name is enough, as one difference proves two artists. Names are
// compared exactly; a group without track artists gives false.
bool several_track_artists(const std::vector<const Fiche*>& group) {
  const std::string* first = nullptr;
  for (const Fiche* f : group)
    for (const std::string& a : f->track_artists) {
      if (first == nullptr)
        first = &a;
      else if (a != *first)
        return true;
    }
  return false;
}

// The writes of one group, on the open transaction.
Result<GroupCounts> write_group(db::Executor ex, const std::vector<const Fiche*>& group,
                                GroupCache& artists) {
  // The group must be non-empty and already sorted. Its members share library, title key and
  // folder, so the head's values hold for all of them.
  const Fiche& head = *group.front();
  GroupCounts counts;

  auto anchor =
      LibraryAlbumRepository::find_id_in_dir(ex, head.library_id, head.title_normalized, head.album_dir);
  if (!anchor) return std::unexpected(fmt::format("Dossier de l'album : {}", anchor.error().text()));
  if (*anchor) {
    // A record of that folder exists already: everything folds into it.
    for (const Fiche* f : group) {
      // The head is folded in as well, so two records count as two duplicates here, and even a
      // lone record counts as a merged group. The existing record's owner and type are not
      // touched.
      if (auto r = merge_into(ex, **anchor, f->album_id); !r) return std::unexpected(std::move(r.error()));
      ++counts.duplicates;
    }
    counts.merged_groups = 1;
    if (auto r = recount_album(ex, **anchor); !r) return std::unexpected(std::move(r.error()));
    return counts;
  }

  const std::string& survivor = head.album_id;
  // A lone record skips the merge, owner and recount steps and only gets its folder.
  if (group.size() > 1) {
    // Starts after the survivor: three records give two duplicates.
    for (std::size_t i = 1; i < group.size(); ++i) {
      if (auto r = merge_into(ex, survivor, group[i]->album_id); !r)
        return std::unexpected(std::move(r.error()));
      ++counts.duplicates;
    }
    counts.merged_groups = 1;

    // The survivor's own artist is the last resort: a name from the album-artist tags comes first,
    // then "Various Artists" when the tracks name several artists.
    std::string owner = head.artist_id;
    if (auto name = tag_owner(group)) {
      auto id = artists.resolve(ex, head.library_id, *name);
      if (!id) return std::unexpected(std::move(id.error()));
      owner = std::move(*id);
    } else if (several_track_artists(group)) {
      // Reached only when no album-artist tag exists, so a tagged album with many track artists is
      // not marked as a compilation.
      counts.compilations = 1;
      if (auto r =
              step(LibraryAlbumRepository::set_album_type(ex, survivor, "compilation"), "Type de l'album");
          !r)
        return std::unexpected(std::move(r.error()));
      auto id = artists.resolve(ex, head.library_id, various_artists);
      if (!id) return std::unexpected(std::move(id.error()));
      owner = std::move(*id);
    }
    if (auto r = step(LibraryAlbumRepository::set_artist(ex, survivor, owner), "Propriétaire de l'album"); !r)
      return std::unexpected(std::move(r.error()));
    // Has to follow the merges, which move tracks without updating the survivor's counts.
    if (auto r = recount_album(ex, survivor); !r) return std::unexpected(std::move(r.error()));
  }
  if (auto r =
          step(LibraryAlbumRepository::set_album_dir(ex, survivor, head.album_dir), "Dossier de l'album");
      !r)
    return std::unexpected(std::move(r.error()));
  return counts;
}

}  // namespace

std::vector<Fiche> build_fiches(const std::vector<AlbumMergeRow>& rows) {
  std::vector<Fiche> fiches;
  std::vector<std::map<std::string, std::int64_t>> folders;  // per fiche: album root → tracks
  std::unordered_map<std::string, std::size_t> index;
  for (const AlbumMergeRow& row : rows) {
    // The index stored for a new album is the size before the push, which is the slot it is about
    // to take. `folders` grows in the same step, so both vectors share that index.
    auto [at, fresh] = index.try_emplace(row.album_id, fiches.size());
    if (fresh) {
      fiches.push_back(Fiche{
          row.album_id, row.library_id, row.title_normalized, row.artist_id, row.cover_url, {}, {}, {}, 0});
      folders.emplace_back();
    }
    // Taken after the push, which may reallocate the vector and would leave an earlier reference
    // dangling.
    Fiche& f = fiches[at->second];
    if (row.path) {
      // Disc folders count for their parent: "/m/X/CD1/a.flac" and "/m/X/CD2/b.flac" are two
      // tracks for "/m/X".
      ++folders[at->second][album_folder::album_root(*row.path)];
      ++f.track_count;
    }
    if (row.track_artist) f.track_artists.push_back(*row.track_artist);
    if (row.tag_album) {
      auto names = helper::string::split_artists(*row.tag_album);
      // Each row gives at most one vote, the first name of its tag, so a tag naming two artists
      // does not count for both.
      if (!names.empty()) f.tag_artists.push_back(std::move(names.front()));
    }
  }
  for (std::size_t i = 0; i < fiches.size(); ++i) {
    // The map is in byte order, so the first of the largest count wins.
    const std::pair<const std::string, std::int64_t>* best = nullptr;
    for (const auto& entry : folders[i])
      if (best == nullptr || entry.second > best->second) best = &entry;
    // Without any path the folder stays empty.
    if (best != nullptr) fiches[i].album_dir = best->first;
  }
  return fiches;
}

// A record with a cover and 3 tracks goes before one with 12 tracks and no cover. The id decides
// what is left, so the survivor does not depend on the order in which rows were read.
void sort_survivor_first(std::vector<const Fiche*>& group) {
  std::stable_sort(group.begin(), group.end(), [](const Fiche* a, const Fiche* b) {
    const bool ca = a->cover_url.has_value(), cb = b->cover_url.has_value();
    if (ca != cb) return ca;
    if (a->track_count != b->track_count) return a->track_count > b->track_count;
    return a->album_id < b->album_id;
  });
}

std::optional<std::string> tag_owner(const std::vector<const Fiche*>& group) {
  std::map<std::string, std::int64_t> counts;
  for (const Fiche* f : group)
    for (const std::string& name : f->tag_artists) ++counts[name];
  const std::pair<const std::string, std::int64_t>* best = nullptr;
  // Strictly greater keeps the earlier name on a tie: A twice, B twice and C once gives A.
  for (const auto& entry : counts)
    if (best == nullptr || entry.second > best->second) best = &entry;
  if (best == nullptr) return std::nullopt;
  return best->first;
}

Result<ConsolidationReport> consolidate(db::Pool& pool) {
  ConsolidationReport report;
  // Asked before the transaction, so a start with nothing to do does not take the write lock.
  auto any = LibraryAlbumRepository::any_without_dir(pool);
  if (!any) return std::unexpected(fmt::format("Lecture des albums : {}", any.error().text()));
  if (!*any) return report;

  // Read and written under one write lock, so the writes act on what was read.
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return std::unexpected(fmt::format("Ouverture de la transaction : {}", tx.error().text()));
  db::Executor ex(*tx);

  auto rows = LibraryAlbumRepository::find_without_dir(ex);
  if (!rows) return std::unexpected(fmt::format("Lecture des albums : {}", rows.error().text()));
  // Checked again because the records may have changed between the first question and the lock.
  if (rows->empty()) return report;

  // The groups hold pointers into this vector, so it must neither change nor go away while they
  // are in use.
  const std::vector<Fiche> fiches = build_fiches(*rows);
  rows->clear();
  rows->shrink_to_fit();
  report.albums = static_cast<std::int64_t>(fiches.size());

  std::map<GroupKey, std::vector<const Fiche*>> groups;
  for (const Fiche& f : fiches) groups[GroupKey{f.library_id, f.title_normalized, f.album_dir}].push_back(&f);

  ArtistCache cache;
  auto known = ArtistRepository::find_ids_by_normalized_name(ex);
  if (!known) return std::unexpected(fmt::format("Lecture des artistes : {}", known.error().text()));
  cache.reserve(known->size());
  // Filled with the artists already stored, so that only names missing from the database are
  // created.
  for (auto& [key, id] : *known) cache.insert_or_assign(std::move(key), std::move(id));
  known->clear();

  std::vector<std::int64_t> libraries;
  std::set<std::int64_t> noted;
  GroupCache artists{cache, {}};
  for (auto& [key, group] : groups) {
    const std::int64_t library_id = std::get<0>(key);
    // Noted before the group is written, so a library is recounted even if all its groups are
    // skipped.
    if (noted.insert(library_id).second) libraries.push_back(library_id);
    sort_survivor_first(group);

    if (auto r = step(db::Query(savepoint_sql).execute(ex), "Point de reprise"); !r)
      return std::unexpected(std::move(r.error()));
    auto written = write_group(ex, group, artists);
    if (written) {
      if (auto r = step(db::Query(release_sql).execute(ex), "Point de reprise"); !r)
        return std::unexpected(std::move(r.error()));
      // The released artists now stand. Keeping their keys here would make a later group's undo
      // drop valid cache entries.
      artists.added.clear();
      // Added only after the release, so an undone group contributes nothing but its skip.
      report.merged_groups += written->merged_groups;
      report.duplicates += written->duplicates;
      report.compilations += written->compilations;
      continue;
    }
    // Undo this group alone. When SQLite has already ended the transaction
    // (disk full, I/O error) the savepoint is gone and the pass fails whole.
    if (!db::Query(rollback_to_sql).execute(ex) || !db::Query(release_sql).execute(ex))
      return std::unexpected(std::move(written.error()));
    artists.forget_added();
    ++report.skipped_groups;
    log::warn("💿 Album « {} » de la bibliothèque {} laissé sans dossier : {}", std::get<1>(key), library_id,
              written.error());
  }

  // Done once per library, after all its groups, because merges and new owners can change the
  // counts of several artists. A failure here gives up the whole pass, not one group.
  for (const std::int64_t library_id : libraries)
    if (auto r = recount_library(ex, library_id); !r) return std::unexpected(std::move(r.error()));

  if (auto c = tx->commit(); !c) return std::unexpected(fmt::format("Validation : {}", c.error().text()));

  if (report.merged_groups >= 1)
    log::info("💿 Albums rassemblés : {} groupe(s), {} fiche(s) en double supprimée(s), {} compilation(s)",
              report.merged_groups, report.duplicates, report.compilations);
  return report;
}

}  // namespace kal::service::library::album_merge
