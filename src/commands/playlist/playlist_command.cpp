/*
 * Creates, edits, orders and lists playlists, keeps their items and a profile's liked tracks, and
 * passes such changes on to the media server they belong to. Apart from creation, which calls the
 * server first, a change is made in the local database and, once that has succeeded, posted
 * through feedback_service. Posting gives no result to the caller, so a command's answer tells of
 * the local change only. send_feedback serves tracks and send_playlist serves playlists; both do
 * nothing for purely local ones, so callers need not check first.
 */
#include "commands/playlist/playlist_command.hpp"

#include <fmt/format.h>

#include "core/remote/remote.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/playlist/playlist_item_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "repository/playlist/track_liked_repository.hpp"
#include "service/external_server/feedback_service.hpp"
#include "service/external_server/track_service.hpp"
#include "service/playlist/playlist_service.hpp"
#include "service/playlist/smart_port.hpp"

namespace kal::commands::playlist {

namespace feedback_service = service::external_server::feedback_service;
using entity::server::Feedback;
using repository::playlist::PlaylistItemRepository;
using repository::playlist::PlaylistRepository;
using repository::playlist::TrackLikedRepository;

// A local path such as "/m/a.mp3" stops at the prefix test, and a remote one that cannot be parsed
// is dropped without an error. The pool is passed on as a shared_ptr, so whoever keeps it keeps
// the pool alive after this call.
void send_feedback(std::shared_ptr<platform::db::Pool> pool, std::string path, Feedback feedback) {
  if (!path.starts_with("remote://")) return;
  auto track = service::external_server::track_service::parse(path);
  if (!track) return;
  feedback_service::post_send(std::move(pool), track->server_id, std::move(track->song_id), feedback);
}

std::size_t pending_feedback() {
  return feedback_service::pending();
}

// The pool is used for the lookup before it is moved into the post; the order cannot be turned
// round.
void send_playlist(Feedback feedback, std::shared_ptr<platform::db::Pool> pool, std::int64_t playlist_id) {
  auto remote = service::playlist::remote_of(*pool, playlist_id);
  if (!remote) return;
  feedback_service::post_send(std::move(pool), remote->first, std::move(remote->second), feedback);
}

Result<entity::playlist::Playlist> create_playlist(const state::AppState& state,
                                                   const entity::playlist::CreatePlaylistPayload& payload) {
  auto& pool = *state.pool;
  std::optional<std::string> remote_id;
  if (payload.server_id) {
    // The server is asked first: if it refuses, the command ends before any local row exists.
    auto created = service::playlist::create_on_server(pool, *payload.server_id, payload.name);
    if (!created) return fail(std::move(created.error()));
    remote_id = std::move(*created);
  }
  repository::playlist::PlaylistCreate create;
  create.profil_id = payload.profil_id;
  create.name = payload.name;
  create.description = payload.description;
  create.color = payload.color;
  create.icon = payload.icon;
  // The server wins over the source, and 0 is used when both are absent: server 3 with source 5
  // gives 3, source 5 alone gives 5.
  create.source_id = payload.server_id.value_or(payload.source_id.value_or(0));
  auto inserted = PlaylistRepository::insert_playlist(pool, create);
  if (!inserted) return fail("Failed to create playlist : " + inserted.error().text());
  if (remote_id) {
    // `remote_id` is set only when the payload names a server, so reading server_id here is valid.
    if (auto attached = service::playlist::attach(pool, inserted->id, *payload.server_id, *remote_id);
        !attached)
      return fail(std::move(attached.error()));
    // The row was returned by the insert, before the link was made, so the server is filled in by
    // hand for the caller.
    inserted->server_id = payload.server_id;
    // Creation on the server carried the name only. A description that is more than white space
    // therefore follows as a separate message.
    if (payload.description && !platform::text::trim(*payload.description).empty())
      send_playlist(Feedback::playlist_info(inserted->id), state.pool, inserted->id);
  }
  return std::move(*inserted);
}

Result<entity::playlist::Playlist> update_playlist(const state::AppState& state,
                                                   const entity::playlist::UpdatePlaylistPayload& payload) {
  auto& pool = *state.pool;
  // The current row is read first for two reasons: the update also takes the cover, library and
  // position, which the payload does not change, and the old name and description are compared
  // further down.
  auto current = PlaylistRepository::find_by_id(pool, payload.id);
  if (!current) return fail("Failed to get playlist : " + current.error().text());
  if (!*current) return fail("Playlist not found");
  const auto& before = **current;
  auto updated =
      PlaylistRepository::update_playlist(pool, payload.id, payload.name, payload.description, payload.color,
                                          payload.icon, before.cover, before.library_id, before.position);
  if (!updated) return fail("Failed to update playlist : " + updated.error().text());
  // The playlist can disappear between the read and the update, so its absence is tested again.
  if (!*updated) return fail("Playlist not found");
  // The server is told only when the name or description differs; a new color or icon alone stays
  // local.
  if ((*updated)->name != before.name || (*updated)->description != before.description)
    send_playlist(Feedback::playlist_info(payload.id), state.pool, payload.id);
  return std::move(**updated);
}

Result<void> delete_playlist(const state::AppState& state, std::int64_t playlist_id) {
  auto& pool = *state.pool;
  // The link to the server is read while the playlist still exists. It is needed after the
  // deletion, when there is no row left to start from.
  auto remote = service::playlist::remote_of(pool, playlist_id);
  if (auto deleted = platform::db::Query("DELETE FROM playlists WHERE id = ?").bind(playlist_id).run(pool);
      !deleted) {
    log::warn("delete_playlist failed: {}", deleted.error().text());
    return fail("delete_playlist failed: " + deleted.error().text());
  }
  // Sent only after the local deletion succeeded. An id that matches no row is not an error for
  // DELETE, so deleting an unknown playlist also succeeds.
  if (remote)
    feedback_service::post_send(state.pool, remote->first, std::move(remote->second), Feedback::playlist_delete());
  return {};
}

Result<void> reorder_playlists(const state::AppState& state, std::int64_t profil_id,
                               const std::vector<std::int64_t>& ids) {
  // One transaction for the whole list, so a failure halfway does not leave old and new positions
  // mixed.
  auto tx = platform::db::Transaction::begin_write(*state.pool);
  if (!tx) return fail(tx.error().text());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The position is the index in `ids`: {7, 3} puts playlist 7 at 0 and playlist 3 at 1. An id
    // of another profile matches no row and is passed over without an error, though its index is
    // still used up. Playlists left out of the list keep their old position.
    auto moved = platform::db::Query("UPDATE playlists SET position = ? WHERE id = ? AND profil_id = ?")
                     .bind(static_cast<std::int64_t>(i))
                     .bind(ids[i])
                     .bind(profil_id)
                     .run(*tx);
    if (!moved) {
      (void)tx->rollback();
      return fail("reorder_playlists: " + moved.error().text());
    }
  }
  if (auto committed = tx->commit(); !committed) return fail(committed.error().text());
  return {};
}

Result<void> set_playlist_pinned(const state::AppState& state, std::int64_t playlist_id, bool pinned) {
  // Mixes are excluded by the condition, so pinning one changes no row and ends in the same
  // "introuvable" error as an unknown id.
  auto changed = platform::db::Query("UPDATE playlists SET pinned = ? WHERE id = ? AND is_mix = 0")
                     .bind(pinned)
                     .bind(playlist_id)
                     .execute(*state.pool);
  if (!changed) return fail("set_playlist_pinned: " + changed.error().text());
  if (changed->rows_affected == 0)
    return fail(fmt::format("set_playlist_pinned: playlist {} introuvable", playlist_id));
  return {};
}

Result<std::vector<entity::playlist::Playlist>> get_playlists(const state::AppState& state,
                                                              std::int64_t profil_id,
                                                              std::optional<std::int64_t> source_id) {
  auto& pool = *state.pool;
  auto playlists = PlaylistRepository::find_all_by_profile_id(pool, profil_id, source_id);
  if (!playlists) return fail("Failed to get playlists : " + playlists.error().text());
  const auto port = service::playlist::smart_port();
  // Smart playlists are counted from their rules at the time of listing; plain ones keep the
  // stored count. The new count goes into the returned list only and is not written to the
  // database.
  for (auto& playlist : *playlists) {
    if (!playlist.is_smart) continue;
    // A failed read, missing or unreadable rules and a failed count keep the stored count.
    auto rules = PlaylistRepository::find_rules(pool, playlist.id);
    // The rules are checked before they are counted, so count is not called with rules the port
    // rejects.
    if (!rules || !*rules || !port->check(**rules)) continue;
    if (auto count = port->count(pool, **rules, playlist.source_id)) playlist.track_count = *count;
  }
  return std::move(*playlists);
}

Result<entity::playlist::Playlist> get_playlist(const state::AppState& state, std::int64_t playlist_id) {
  auto playlist = PlaylistRepository::find_by_id(*state.pool, playlist_id);
  if (!playlist) return fail("Failed to get playlist : " + playlist.error().text());
  // Two levels to test: the outer one is a database error, the inner one a query that worked but
  // found no playlist.
  if (!*playlist) return fail("Playlist not found");
  return std::move(**playlist);
}

Result<std::vector<mapper::playlist::TrackLikedView>> get_tracks_liked(
    const state::AppState& state, std::int64_t profil_id, std::optional<std::int64_t> source_id) {
  auto rows = TrackLikedRepository::find_all_by_profile(*state.pool, profil_id, source_id);
  if (!rows) return fail("Failed to get track liked : " + rows.error().text());
  return std::move(*rows);
}

Result<entity::playlist::TrackLiked> add_track_liked(const state::AppState& state, const std::string& path,
                                                     std::int64_t profil_id) {
  // The cache id is looked up first because the like is stored with it; a failed lookup ends the
  // call with the database text and no prefix.
  auto cache_id =
      repository::library::LibraryCacheRepository::get_library_cache_id_by_path(*state.pool, path);
  if (!cache_id) return fail(cache_id.error().text());
  auto like = TrackLikedRepository::insert_track_liked(*state.pool, path, profil_id, *cache_id,
                                                       core::remote::source_of(path));
  if (!like) return fail("Failed to insert track liked : " + like.error().text());
  // Comes after the insert, so a like that could not be stored is not announced to the server.
  send_feedback(state.pool, path, Feedback::star(true));
  return std::move(*like);
}

Result<void> remove_track_liked(const state::AppState& state, const std::string& path,
                                std::int64_t profil_id) {
  if (auto removed = TrackLikedRepository::delete_track_liked(*state.pool, path, profil_id); !removed) {
    log::warn("remove_track_liked failed: {}", removed.error().text());
    return fail("Failed to remove track liked : " + removed.error().text());
  }
  // Mirrors add_track_liked: the star is taken back on the server only once the local deletion has
  // gone through.
  send_feedback(state.pool, path, Feedback::star(false));
  return {};
}

// Finds the track id, checks that track and playlist share a source, appends the item, refreshes
// the playlist's stored figures and then informs the server.
Result<void> add_track_to_playlist(const state::AppState& state, std::int64_t playlist_id,
                                   std::optional<std::string> library_track_id,
                                   std::optional<std::string> path) {
  auto& pool = *state.pool;
  std::string track_id;
  // A given library_track_id wins and `path` is then ignored. With a path alone, the id is reached
  // in two steps, from path to file and from file to track, each with its own error text for a
  // missing row.
  if (library_track_id) {
    track_id = std::move(*library_track_id);
  } else if (path) {
    auto file = repository::library::LibraryFilesRepository::find_by_path_any(pool, *path);
    if (!file) return fail("Failed to find file: " + file.error().text());
    if (!*file) return fail("Fichier non trouvé en bibliothèque");
    auto track = PlaylistItemRepository::find_track_by_file_id(pool, (*file)->id);
    if (!track) return fail("Failed to find track: " + track.error().text());
    if (!*track) return fail("Track non trouvé en bibliothèque");
    track_id = std::move((*track)->id);
  } else {
    return fail("Il faut fournir library_track_id ou path");
  }
  auto track_source = PlaylistItemRepository::track_source(pool, track_id);
  if (!track_source) return fail(track_source.error().text());
  auto playlist_source = PlaylistRepository::source_of(pool, playlist_id);
  if (!playlist_source) return fail(playlist_source.error().text());
  // A playlist holds tracks of its own source only: a track of source 0 is refused by a playlist
  // of source 3. A track without a known source gets the same answer. The text is a fixed key
  // rather than a sentence, so callers can match on it.
  if (!*track_source || **track_source != *playlist_source) return fail("server_playlist_foreign_track");
  // Asked for after the checks, so that the new item goes behind those already in the playlist.
  auto sort_index = PlaylistItemRepository::next_sort_index(pool, playlist_id);
  if (!sort_index) return fail("Failed to get next sort index : " + sort_index.error().text());
  if (auto item = PlaylistItemRepository::insert_playlist_item(pool, playlist_id, track_id, *sort_index);
      !item)
    return fail("Failed to add track to playlist : " + item.error().text());
  if (auto stats = PlaylistRepository::recalculate_stats(pool, playlist_id); !stats)
    return fail("Failed to update playlist stats : " + stats.error().text());
  send_playlist(Feedback::playlist_songs(playlist_id), state.pool, playlist_id);
  return {};
}

Result<void> remove_track_from_playlist(const state::AppState& state, std::int64_t playlist_item_id) {
  auto& pool = *state.pool;
  // Read before the deletion, because the playlist to refresh is known only through the item.
  auto item = PlaylistItemRepository::find_item(pool, playlist_item_id);
  if (!item) return fail("Failed to find playlist item: " + item.error().text());
  if (auto removed = PlaylistItemRepository::delete_item(pool, playlist_item_id); !removed)
    return fail("Failed to remove track: " + removed.error().text());
  // The item did not exist, so there is no playlist to refresh or announce; removing it twice is
  // therefore no error.
  if (!*item) return {};
  const std::int64_t playlist_id = (*item)->playlist_id;
  // Only logged, since the item is already gone and the removal itself succeeded. The server is
  // still told.
  if (auto stats = PlaylistRepository::recalculate_stats(pool, playlist_id); !stats)
    log::warn("recalculate_stats failed: {}", stats.error().text());
  send_playlist(Feedback::playlist_songs(playlist_id), state.pool, playlist_id);
  return {};
}

Result<std::vector<mapper::playlist::PlaylistTrackView>> get_playlist_tracks(const state::AppState& state,
                                                                             std::int64_t playlist_id) {
  return service::playlist::tracks_of(*state.pool, playlist_id);
}

}  // namespace kal::commands::playlist
