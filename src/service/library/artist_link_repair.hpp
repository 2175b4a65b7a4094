#pragma once
// Rebuilding what is missing of the tracks' artist links: every track's
// cached credit is resolved again with the artist rules, and the artists,
// their library rows, the track-artist links and the main artist that are
// missing are added. Nothing is deleted and no total is recounted.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::library::artist_link_repair {

struct ArtistLinkReport {
  std::int64_t tracks_seen = 0;        // track rows read, with or without a credit
  std::int64_t tracks_multi = 0;       // credits resolved to two names or more
  std::int64_t links_created = 0;      // (track, artist) links that did not exist
  std::int64_t artists_created = 0;    // artists inserted
  std::int64_t main_artist_fixed = 0;  // tracks whose artist_id was rewritten
};

// Keys in field order.
void to_json(nlohmann::ordered_json& json, const ArtistLinkReport& report);

// Repairs the tracks of one library, or of every library without an id.
// The tracks and the artist index are read first; every write shares one
// write transaction, so a failure leaves the database as it was and no
// summary line is logged. Errors are the French texts of each step with the
// database's text. Blocking.
Result<ArtistLinkReport> repair(platform::db::Pool& pool, std::optional<std::int64_t> library_id);

}  // namespace kal::service::library::artist_link_repair
