#pragma once
// Operations on album records and their counters, shared by the start-up
// consolidation, the removal of missing files and the regrouping of remote
// albums. Each runs its statements one at a time on the executor the caller
// gives (a write transaction in practice) and never begins, commits or rolls
// back; the first failing statement ends it with a French text naming the
// step, and what it already ran stays in the caller's transaction. Blocking.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/executor.hpp"
#include "platform/result.hpp"

namespace kal::service::library::album_merge {

// normalize_name key → artist id. Owned by one caller, which fills it first.
using ArtistCache = std::unordered_map<std::string, std::string>;

// The id of the artist of that name (found in the cache, else inserted or
// found by its key, then cached), linked to the library when it is not yet.
// Errors: "Création de l'artiste « {} » : {}", "Rattachement de « {} » à la
// bibliothèque : {}".
Result<std::string> resolve_artist(platform::db::Executor ex, ArtistCache& cache, std::int64_t library_id,
                                   std::string_view name);

// Folds `duplicate` into `survivor`: its tracks, album-artist links and pins
// (where the survivor has none in that library) move over, then it is
// deleted. The survivor's own columns, counters included, are not touched.
// Errors: "Rattachement des pistes : {}", "Report des artistes d'album : {}",
// "Report des épingles : {}", "Suppression de la fiche en double : {}".
Result<void> merge_into(platform::db::Executor ex, std::string_view survivor, std::string_view duplicate);
// The same for several duplicates, in their order, their tracks moved in one
// statement first.
Result<void> merge_all_into(platform::db::Executor ex, std::string_view survivor,
                            std::span<const std::string> duplicates);

// total_tracks and total_duration of the album from its tracks.
// Error: "Comptes de l'album : {}".
Result<void> recount_album(platform::db::Executor ex, std::string_view album_id);

// The library's per-artist album counts (owned albums only) and track counts
// (main artist), then its album count. Errors: "Compteur d'albums par
// artiste : {}", "Compteur de pistes par artiste : {}", "Compteur d'albums : {}".
Result<void> recount_library(platform::db::Executor ex, std::int64_t library_id);
// The same for these artists only, then the library's album count: after
// changes that touched no other artist's albums or tracks.
Result<void> recount_artists(platform::db::Executor ex, std::int64_t library_id,
                             std::span<const std::string> artist_ids);

}  // namespace kal::service::library::album_merge
