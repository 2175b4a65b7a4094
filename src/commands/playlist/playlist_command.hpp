#pragma once
// Bodies of the liked-track and playlist-item commands, and the feedback
// they and the playback commands send to media servers. Blocking (a few
// statements on the pool each); the feedback runs in background tasks that
// no caller waits for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entity/playlist/playlist.hpp"
#include "entity/server/feedback.hpp"
#include "mapper/playlist/playlist_track_view.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::playlist {

// Tells the server of a "remote://" track about `feedback` (a star, a
// rating, a scrobble, a now_playing); other paths send nothing. Returns at
// once. The feedbacks of one song reach the server, or the outbox, in the
// order of these calls. Any thread.
void send_feedback(std::shared_ptr<platform::db::Pool> pool, std::string path,
                   entity::server::Feedback feedback);

// Songs with a feedback waiting or running (tests wait for 0).
std::size_t pending_feedback();

// Pushes `feedback` (playlist_songs, playlist_info) of a playlist that
// mirrors one on a media server; nothing for any other playlist. Reads the
// remote ids, then returns; the push runs in the background.
void send_playlist(entity::server::Feedback feedback, std::shared_ptr<platform::db::Pool> pool,
                   std::int64_t playlist_id);

// A new plain playlist (pinned, position 0), created on its media server
// first when the payload names one; then its description pushed there.
Result<entity::playlist::Playlist> create_playlist(const state::AppState& state,
                                                   const entity::playlist::CreatePlaylistPayload& payload);
// Name, description, colour and icon; the rest kept. A new name or
// description is pushed to the playlist's server.
Result<entity::playlist::Playlist> update_playlist(const state::AppState& state,
                                                   const entity::playlist::UpdatePlaylistPayload& payload);
// Deletes the playlist (its items go with it) and asks its server to delete
// its copy. Error: "delete_playlist failed: {}", and nothing is pushed.
Result<void> delete_playlist(const state::AppState& state, std::int64_t playlist_id);
// Positions 0, 1, … in the order of `ids`, in one transaction; ids of other
// profiles are left alone.
Result<void> reorder_playlists(const state::AppState& state, std::int64_t profil_id,
                               const std::vector<std::int64_t>& ids);
// Never for a mix: "set_playlist_pinned: playlist {} introuvable".
Result<void> set_playlist_pinned(const state::AppState& state, std::int64_t playlist_id, bool pinned);
// A profile's playlists, smart ones with a live count from the smart port.
Result<std::vector<entity::playlist::Playlist>> get_playlists(const state::AppState& state,
                                                              std::int64_t profil_id,
                                                              std::optional<std::int64_t> source_id);
// Error: "Playlist not found" for an unknown id.
Result<entity::playlist::Playlist> get_playlist(const state::AppState& state, std::int64_t playlist_id);

// Error: "Failed to get track liked : {}".
Result<std::vector<mapper::playlist::TrackLikedView>> get_tracks_liked(const state::AppState& state,
                                                                       std::int64_t profil_id,
                                                                       std::optional<std::int64_t> source_id);
// The stored like (the one already there when the path was liked before);
// then the star feedback. Errors: the bare cache lookup error, "Failed to
// insert track liked : {}".
Result<entity::playlist::TrackLiked> add_track_liked(const state::AppState& state, const std::string& path,
                                                     std::int64_t profil_id);
// Deletes the like, then sends the unstar feedback (also when there was no
// like). Error: "Failed to remove track liked : {}", and nothing is sent.
Result<void> remove_track_liked(const state::AppState& state, const std::string& path,
                                std::int64_t profil_id);

// Appends a track (by id, else by the path of its file) to a plain playlist
// of its own source, refreshes the playlist's stats and pushes its songs.
Result<void> add_track_to_playlist(const state::AppState& state, std::int64_t playlist_id,
                                   std::optional<std::string> library_track_id,
                                   std::optional<std::string> path);
// Removes one item; an unknown id answers null and changes nothing.
Result<void> remove_track_from_playlist(const state::AppState& state, std::int64_t playlist_item_id);
Result<std::vector<mapper::playlist::PlaylistTrackView>> get_playlist_tracks(const state::AppState& state,
                                                                             std::int64_t playlist_id);

}  // namespace kal::commands::playlist
