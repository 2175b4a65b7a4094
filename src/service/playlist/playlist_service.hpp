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
#include "core/subsonic/remote_song.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/transaction.hpp"
#include "service/external_server/server_port.hpp"
#include "platform/result.hpp"

namespace kal::service::playlist {

// (server id, remote id) of a playlist that mirrors one on a media server;
// none when the row is missing, either column is NULL or the read fails.
// Blocking.
std::optional<std::pair<std::int64_t, std::string>> remote_of(platform::db::Pool& pool,
                                                              std::int64_t playlist_id);

// One playlist as a server lists it.
struct RemotePlaylist {
  std::string id;
  std::string name;  // trimmed; the id when blank
  std::optional<std::string> description;
  std::vector<core::subsonic::catalog::RemoteSong> songs;
};

// The account's playlists with their songs, one request after the other:
// Subsonic getPlaylists (those of another owner left out) and getPlaylist;
// Jellyfin the user's audio playlists and their items. DLNA: none. Error:
// the first failed request's text. Blocking.
Result<std::vector<RemotePlaylist>> fetch(external_server::ServerClient& client, std::string_view username);

// One server playlist into the profile's copy of it, inside `tx`: created
// (cloud colour and icon, last position, the account's pin flag) or its
// name and description followed, its items replaced only when the ordered
// tracks differ, the entries it cannot hold (no local track, a repeat) kept
// as remote_extra, its counters recomputed. Error: the database's.
platform::db::DbResult<void> upsert_local(platform::db::Transaction& tx, std::int64_t profile_id,
                                          std::int64_t server_id, const RemotePlaylist& playlist);

// Mirrors the account's server playlists as the owner profile's, each in
// its own transaction, then deletes the copies of playlists the server no
// longer lists; answers the number listed (0 for DLNA, nothing read).
// Errors: the account read's and the requests' texts (nothing changed),
// the database's. Blocking.
Result<std::uint64_t> apply_server_playlists(platform::db::Pool& pool, std::int64_t server_id,
                                             external_server::ServerClient& client);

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
