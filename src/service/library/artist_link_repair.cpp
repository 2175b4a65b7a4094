/*
 * Resolves stored artist credits again and adds the rows they imply that the database does not
 * hold yet. Track rows, rules and the key-to-id index are loaded before the write transaction
 * opens; a run object then takes the tracks one by one. Its caches spare repeated work: a credit
 * text is resolved once, and an artist or a library attachment already handled is not written
 * again. The report is shared by reference while the loop runs, and is logged and returned only
 * after the commit has succeeded.
 */
#include "service/library/artist_link_repair.hpp"

#include <fmt/core.h>

#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "helper/string/normalize.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/artist_repository.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "repository/library/library_track_artist_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/library/artist_split/resolve.hpp"
#include "service/library/artist_split/rule_cache.hpp"

namespace kal::service::library::artist_link_repair {

namespace {

namespace db = platform::db;
namespace repo = repository::library;
using entity::library::TrackArtistTagRow;

std::string text(std::string_view what, const db::DbError& error) {
  return fmt::format("{} : {}", what, error.text());
}

class Repair {
 public:
  // The report is held by reference and must outlive the run. The index is taken over by value
  // because it grows with each artist inserted.
  Repair(db::Executor tx, std::unordered_map<std::string, std::string> index, ArtistLinkReport& report)
      : tx_(tx), index_(std::move(index)), report_(report) {}

  // Handles one track: attaches each keyed name's artist to the library, writes the link if
  // needed, then corrects the main artist. A blank credit, or one that resolves to no name, counts
  // as success and writes nothing. An error must end the run, since the transaction may already
  // hold part of this track's writes.
  Result<void> track(const TrackArtistTagRow& row, const artist_split::RuleMap& rules) {
    if (!row.artist || platform::text::trim(*row.artist).empty()) return {};
    const Credit& credit = resolved(*row.artist, rules);
    if (credit.names == 0) return {};
    // Counted on all the names, before those with an empty key are left out: a credit of two
    // names, one of them without a key, counts here yet yields one link.
    if (credit.names >= 2) ++report_.tracks_multi;
    std::optional<std::string> first;
    for (const auto& [name, key] : credit.keyed) {
      auto artist_id = artist_of(name, key);
      if (!artist_id) return fail(std::move(artist_id.error()));
      // An attachment written earlier in the run exists: writing it again changes nothing.
      if (attached_.emplace(row.library_id, *artist_id).second)
        if (auto r = repo::LibraryArtistRepository::insert_library_artist(tx_, row.library_id, *artist_id);
            !r)
          return fail(fmt::format("Rattachement de « {} » à la bibliothèque : {}", name, r.error().text()));
      // The answer has three cases. For a track of library 3, no link means write and count, a
      // link carrying library 2 means write without counting, and a link carrying library 3 means
      // neither.
      auto linked = repo::LibraryTrackArtistRepository::find_link_library(tx_, row.id, *artist_id);
      if (!linked) return fail(text("Vérification de la liaison", linked.error()));
      // A link that has the track's library already would be written with the values it holds.
      if (*linked != row.library_id)
        if (auto r = repo::LibraryTrackArtistRepository::insert_library_track_artist(tx_, row.library_id,
                                                                                     row.id, *artist_id);
            !r)
          return fail(text("Liaison piste ↔ artiste", r.error()));
      if (!*linked) ++report_.links_created;
      // Credit order decides the main artist: the first name with a key wins, and later ones only
      // get links.
      if (!first) first = *artist_id;
    }
    // When no name had a key, `first` is unset and the present main artist stays. A track without
    // a main artist differs from `first` too, so it is filled in and counted as fixed.
    if (first && row.artist_id != first) {
      if (auto r = repo::LibraryTrackRepository::set_artist(tx_, row.id, *first); !r)
        return fail(text("Correction de l'artiste", r.error()));
      ++report_.main_artist_fixed;
    }
    return {};
  }

 private:
  // A credit resolved into names, and those of its names whose key is not
  // empty, with their keys.
  struct Credit {
    std::size_t names = 0;
    std::vector<std::pair<std::string, std::string>> keyed;
  };

  // Credits repeat over many tracks: each distinct one is resolved once.
  const Credit& resolved(const std::string& credit, const artist_split::RuleMap& rules) {
    // The key is the exact credit text, so two spellings differing in case are resolved apart. The
    // caller may keep the returned reference, as an unordered_map does not move its elements when
    // it grows.
    auto [at, fresh] = credits_.try_emplace(credit);
    if (fresh) {
      // No tag values are passed, so only the credit text and the rules decide. The cached outcome
      // does not record which rules gave it: one run must keep to one rule map.
      const std::vector<std::string> names = artist_split::resolve(credit, {}, rules);
      at->second.names = names.size();
      for (const std::string& name : names)
        if (std::string key = helper::string::normalize_name(name); !key.empty())
          at->second.keyed.emplace_back(name, std::move(key));
    }
    return at->second;
  }

  // Gives the id for a comparison key, inserting the artist only when the index lacks it. Names
  // sharing a key share one artist, and an inserted one takes the spelling met first.
  Result<std::string> artist_of(const std::string& name, const std::string& key) {
    if (auto hit = index_.find(key); hit != index_.end()) return hit->second;
    auto artist =
        repo::ArtistRepository::insert_artist(tx_, {name, key, helper::string::normalize_sort_name(name)});
    if (!artist) return fail(fmt::format("Création de l'artiste « {} » : {}", name, artist.error().text()));
    ++report_.artists_created;
    index_.emplace(key, artist->id);
    // The index took its copy just above; moving the id out before that would index a moved-from
    // string.
    return std::move(artist->id);
  }

  db::Executor tx_;
  std::unordered_map<std::string, std::string> index_;  // name_normalized → id
  std::unordered_map<std::string, Credit> credits_;
  std::set<std::pair<std::int64_t, std::string>> attached_;  // (library, artist id) written in this run
  ArtistLinkReport& report_;
};

}  // namespace

void to_json(nlohmann::ordered_json& json, const ArtistLinkReport& r) {
  json = nlohmann::ordered_json{{"tracks_seen", r.tracks_seen},
                                {"tracks_multi", r.tracks_multi},
                                {"links_created", r.links_created},
                                {"artists_created", r.artists_created},
                                {"main_artist_fixed", r.main_artist_fixed}};
}

Result<ArtistLinkReport> repair(db::Pool& pool, std::optional<std::int64_t> library_id) {
  auto rows = repo::LibraryTrackRepository::find_artist_tags(pool, library_id);
  if (!rows) return fail(text("Lecture des pistes", rows.error()));
  ArtistLinkReport report;
  report.tracks_seen = static_cast<std::int64_t>(rows->size());
  // One snapshot serves the whole run, so a cached credit and one met later are judged by the same
  // rules.
  const artist_split::RuleSnapshot rules = artist_split::rules();
  auto known = repo::ArtistRepository::find_ids_by_normalized_name(pool);
  if (!known) return fail(text("Lecture des artistes", known.error()));
  std::unordered_map<std::string, std::string> index;
  index.reserve(known->size());
  // If two rows share a key, the one read last gives the id.
  for (auto& [key, id] : *known) index.insert_or_assign(std::move(key), std::move(id));
  // The strings were moved into the index, so nothing may read these entries any more.
  known->clear();

  auto tx = db::Transaction::begin_write(pool);
  if (!tx) return fail(text("Ouverture de la transaction", tx.error()));
  // Dropping the transaction without a commit rolls every write back.
  Repair run(*tx, std::move(index), report);
  for (const TrackArtistTagRow& row : *rows)
    if (auto r = run.track(row, *rules); !r) return fail(std::move(r.error()));
  if (auto r = tx->commit(); !r) return fail(text("Validation de la transaction", r.error()));

  log::info(
      "🔗 Liaisons d'artistes reprises : {} pistes, dont {} multi-artistes — {} liaison(s), {} fiche(s) "
      "d'artiste, {} artiste(s) principal(aux) corrigé(s)",
      report.tracks_seen, report.tracks_multi, report.links_created, report.artists_created,
      report.main_artist_fixed);
  return report;
}

}  // namespace kal::service::library::artist_link_repair
