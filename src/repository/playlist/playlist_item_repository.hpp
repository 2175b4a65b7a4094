#pragma once
// Statements on the table playlist_items and the lookups of the item
// commands. Stateless; blocking; one statement each on the executor given;
// errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/library/library_track.hpp"
#include "entity/playlist/playlist.hpp"
#include "entity/playlist/playlist_export.hpp"
#include "mapper/library/track_list_view.hpp"
#include "mapper/playlist/playlist_track_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::playlist {

struct PlaylistItemRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The inserted item; a track already in the playlist fails on the UNIQUE
  // constraint, an unknown playlist or track on a foreign key.
  static DbResult<entity::playlist::PlaylistItem> insert_playlist_item(platform::db::Executor ex,
                                                                       std::int64_t playlist_id,
                                                                       std::string_view library_track_id,
                                                                       std::int64_t sort_index);
  // The playlist's items whose track still exists, by sort_index then id.
  static DbResult<std::vector<mapper::playlist::PlaylistTrackView>> find_all_tracks_by_playlist_id(
      platform::db::Executor ex, std::int64_t playlist_id);
  // The library track rows of the playlist's items (items whose track has no
  // file row left out), by sort_index then id.
  static DbResult<std::vector<mapper::library::TrackListView>> find_track_views(platform::db::Executor ex,
                                                                                std::int64_t playlist_id);
  static DbResult<std::optional<entity::playlist::PlaylistItem>> find_item(platform::db::Executor ex,
                                                                           std::int64_t item_id);
  static DbResult<void> delete_item(platform::db::Executor ex, std::int64_t item_id);
  // The largest sort index of the playlist plus one; 0 when it is empty.
  static DbResult<std::int64_t> next_sort_index(platform::db::Executor ex, std::int64_t playlist_id);
  // The track of a library file, if any.
  static DbResult<std::optional<entity::library::LibraryTrack>> find_track_by_file_id(
      platform::db::Executor ex, std::string_view file_id);
  // The source of a track: its library's server, 0 for a local library;
  // none for an unknown track.
  static DbResult<std::optional<std::int64_t>> track_source(platform::db::Executor ex,
                                                            std::string_view track_id);
  // The settings export's references of the playlist's items whose track
  // and file rows exist, by sort_index then id: the file's path, the track's
  // title, its artist's name, its album's title, and its duration, else its
  // cache entry's.
  static DbResult<std::vector<entity::playlist::ExportTrackRef>> track_refs(platform::db::Executor ex,
                                                                            std::int64_t playlist_id);
};

}  // namespace kal::repository::playlist
