#pragma once
// What several playlist commands share: the server copy of a playlist and
// the tracks of any playlist, plain or smart.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mapper/playlist/playlist_track_view.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::playlist {

// (server id, remote id) of a playlist that mirrors one on a media server;
// none when the row is missing, either column is NULL or the read fails.
// Blocking.
std::optional<std::pair<std::int64_t, std::string>> remote_of(platform::db::Pool& pool,
                                                              std::int64_t playlist_id);

// The playlist's tracks: a smart playlist's from its rules through the smart
// port, any other's (an unknown id included: none) from its items in order.
// Errors: "Failed to read playlist : {}", "Règles illisibles : {}", the bare
// source lookup error, the engine's text, "Failed to get playlist tracks :
// {}". Blocking.
Result<std::vector<mapper::playlist::PlaylistTrackView>> tracks_of(platform::db::Pool& pool,
                                                                   std::int64_t playlist_id);

}  // namespace kal::service::playlist
