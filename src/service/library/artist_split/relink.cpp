/*
 * Carries a decision about a name over to the tracks whose credits mention it. A user's rule is
 * validated and stored, the cached rules are reloaded, and the name is handed to the relink, which
 * takes its rule snapshot on entry and so must come after the reload. The relink reads the
 * matching tracks, then rewrites them one at a time on a single write transaction. The record of
 * artists already seen is local to that call, so ids from a rolled-back transaction are not
 * reused.
 */
#include "service/library/artist_split/relink.hpp"

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include "helper/string/normalize.hpp"
#include "platform/db/transaction.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "repository/library/library_track_artist_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/library/artist_split/resolve.hpp"
#include "service/library/artist_split/rule_cache.hpp"

namespace kal::service::library::artist_split {

namespace {

namespace db = platform::db;
namespace repo = repository::library;

// The artists found or made by one relink, and the libraries they are
// attached to: each is written once per transaction, however many tracks
// name it.
struct Seen {
  std::unordered_map<std::string, std::string> artist_ids;  // comparison key → id
  std::set<std::pair<std::int64_t, std::string>> attached;  // (library, artist id)
};

// Gives the artist's id and makes sure the library has it. The two records are separate because an
// artist belongs to no single library: one named in libraries 1 and 2 is inserted once and
// attached twice. No lookup comes first, so the insertion has to give an id for a known key as
// well as for a new one.
db::DbResult<std::string> artist_of(db::Executor ex, Seen& seen, std::int64_t library_id,
                                    const std::string& name, const std::string& key) {
  auto hit = seen.artist_ids.find(key);
  if (hit == seen.artist_ids.end()) {
    auto artist = repo::ArtistRepository::insert_artist(
        ex, repo::ArtistCreate{name, key, helper::string::normalize_sort_name(name)});
    if (!artist) return db::fail(std::move(artist.error()));
    hit = seen.artist_ids.emplace(key, artist->id).first;
  }
  if (!seen.attached.contains({library_id, hit->second})) {
    if (auto r = repo::LibraryArtistRepository::insert_library_artist(ex, library_id, hit->second); !r)
      return db::fail(std::move(r.error()));
    // Recorded only after the write succeeded.
    seen.attached.emplace(library_id, hit->second);
  }
  return hit->second;
}

// Rewrites one track's links inside the transaction; false when it kept them.
db::DbResult<bool> relink_track(db::Executor ex, Seen& seen, const repo::ArtistRelinkRow& track,
                                const RuleMap& rules) {
  // The credit is dereferenced unchecked: the caller must have skipped tracks without one.
  const std::vector<std::string> names = resolve(*track.artist, tag_of_row(track), rules);
  std::vector<std::pair<std::string, std::string>> keyed;  // (name, key)
  for (const std::string& name : names) {
    std::string key = helper::string::normalize_name(name);
    if (!key.empty()) keyed.emplace_back(name, std::move(key));
  }
  // Has to come before the deletion, or a track without a usable name would lose its links and
  // gain none.
  if (keyed.empty()) return false;
  // Adding links alone would keep outdated ones. When "A & B" becomes a split, the link to the
  // artist "A & B" must go as those to "A" and "B" arrive.
  if (auto r = repo::delete_track_artists(ex, track.id); !r) return db::fail(std::move(r.error()));
  std::string main_artist;
  for (const auto& [name, key] : keyed) {
    auto artist_id = artist_of(ex, seen, track.library_id, name, key);
    if (!artist_id) return db::fail(std::move(artist_id.error()));
    if (auto r = repo::LibraryTrackArtistRepository::insert_library_track_artist(ex, track.library_id,
                                                                                 track.id, *artist_id);
        !r)
      return db::fail(std::move(r.error()));
    // Set on the first pass and then left alone, so the first keyed name of the credit becomes the
    // main artist. `keyed` is not empty here, so the loop runs at least once.
    if (main_artist.empty()) main_artist = *artist_id;
  }
  if (track.artist_id != main_artist)
    if (auto r = repo::LibraryTrackRepository::set_artist(ex, track.id, main_artist); !r)
      return db::fail(std::move(r.error()));
  return true;
}

}  // namespace

Result<void> relink(db::Pool& pool, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  const RuleSnapshot rules = artist_split::rules();
  // A blank name is in every credit: it would rewrite the whole library.
  std::vector<std::string> wanted;
  for (const std::string& name : names)
    if (!platform::text::trim(name).empty()) wanted.push_back(name);
  // A list of blank names alone ends here, before any read.
  if (wanted.empty()) return {};
  auto rows = repo::ArtistSplitRepository::tracks_mentioning_any(pool, wanted);
  if (!rows) return fail(rows.error().text());
  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return fail(tx.error().text());
  // A set, so a library with many matching tracks is recounted once.
  std::set<std::int64_t> libraries;
  Seen seen;
  for (const auto& track : *rows) {
    if (!track.artist || platform::text::trim(*track.artist).empty()) continue;
    auto changed = relink_track(*tx, seen, track, *rules);
    if (!changed) return fail(changed.error().text());
    libraries.insert(track.library_id);
  }
  // Runs after the last track, when all links are in place, and before the commit, so the totals
  // and the links become visible together.
  for (std::int64_t library_id : libraries)
    if (auto r = repo::LibraryArtistRepository::recount_tracks(*tx, library_id); !r)
      return fail(r.error().text());
  if (auto r = tx->commit(); !r) return fail(r.error().text());
  return {};
}

// The checks run in a fixed order, all ahead of the first database access: decision, number of
// parts, then name. A blank name with a short split therefore reports the split.
Result<void> set_rule(db::Pool& pool, const std::string& name, const std::string& decision,
                      const std::vector<std::string>& parts) {
  if (decision != "whole" && decision != "split") return fail("décision inconnue : " + decision);
  std::vector<std::string> cleaned;
  for (const std::string& part : parts) {
    std::string_view trimmed = platform::text::trim(part);
    if (!trimmed.empty()) cleaned.emplace_back(trimmed);
  }
  // Counted after trimming: the parts "A" and " " leave one, which is refused.
  if (decision == "split" && cleaned.size() < 2) return fail("Au moins deux artistes pour séparer");
  if (platform::text::trim(name).empty()) return fail("Nom d'artiste vide");
  auto stored = repo::ArtistSplitRepository::find_by_key(pool, name);
  if (!stored) return fail(stored.error().text());
  // The read can succeed and still find no rule; a name decided for the first time then gets no
  // run id.
  const std::optional<std::int64_t> run_id = *stored ? (*stored)->run_id : std::nullopt;
  if (auto r = repo::ArtistSplitRepository::upsert(pool, name, decision, cleaned, "user", run_id); !r)
    return fail(r.error().text());
  reload_rules(pool);
  return relink(pool, {name});
}

}  // namespace kal::service::library::artist_split
