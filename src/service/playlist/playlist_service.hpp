#pragma once
// What several playlist commands share: the server copy of a playlist and
// the tracks of any playlist, plain or smart.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// Creates a playlist named `name` (trimmed of white space) on the media
// server of account `server_id` through the server port and answers its id
// there. Errors: the client lookup's and the client call's texts unchanged,
// "un serveur DLNA n'a pas de playlists", "le serveur n'a pas rendu la
// playlist créée". Blocking (a network call).
Result<std::string> create_on_server(platform::db::Pool& pool, std::int64_t server_id, std::string_view name);

// Marks the playlist as the copy of `remote_id` on `server_id`. Error: the
// database error's text (the unique index on server and remote id among
// others). Blocking.
Result<void> attach(platform::db::Pool& pool, std::int64_t playlist_id, std::int64_t server_id,
                    const std::string& remote_id);

// The playlist's tracks: a smart playlist's from its rules through the smart
// port, any other's (an unknown id included: none) from its items in order.
// Errors: "Failed to read playlist : {}", "Règles illisibles : {}", the bare
// source lookup error, the engine's text, "Failed to get playlist tracks :
// {}". Blocking.
Result<std::vector<mapper::playlist::PlaylistTrackView>> tracks_of(platform::db::Pool& pool,
                                                                   std::int64_t playlist_id);

}  // namespace kal::service::playlist
