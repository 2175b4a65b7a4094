#pragma once
// The regroup of remote albums that a server reports in pieces: within one
// mirrored library, the album records of one title key and year are folded
// into one, which gets an owning artist and fresh counters. Blocking.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/executor.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "service/library/album_merge.hpp"

namespace kal::service::external_server::album_regroup {

// One album record as the regroup sees it.
struct Piece {
  std::optional<std::int64_t> year;
  std::string album_id;
  std::string title_normalized;
  // One per track: none without a track number, else (disc or 1, track).
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> positions;
  // The first credited name of each track's album-artist tag that has one.
  std::vector<std::string> album_artists;
  bool has_cover = false;
};

// The groups to merge, each of at least two pieces: same title key and
// year, a positive year, no placeholder title, every track numbered, and
// either no (disc, track) twice in the group or at least four pieces of at
// most four tracks each with no pair twice within one.
std::vector<std::vector<Piece>> plan(std::vector<Piece> pieces);

// The album artist of a strict majority of the group's tracks, or none.
std::optional<std::string> owner(const std::vector<Piece>& group);

// Every artist's name key → id. Error: the database's.
platform::db::DbResult<library::album_merge::ArtistCache> known_by_norm(platform::db::Executor ex);

// Merges the library's split remote albums in one write transaction and
// answers the number of groups merged. Errors: "Lecture des albums distants
// : {}", "Ouverture de la transaction : {}", "Lecture des artistes : {}",
// "Propriétaire de l'album : {}", "Fiches vides : {}", "Validation : {}",
// and the album operations' own texts; nothing stays after one.
Result<std::uint64_t> regroup(platform::db::Pool& pool, std::int64_t library_id);

// Start-up: regroup of every mirrored library unless the settings key
// "remote_albums_regrouped" is "1", which a pass without failure writes.
void regroup_once(const std::shared_ptr<platform::db::Pool>& pool);

}  // namespace kal::service::external_server::album_regroup
