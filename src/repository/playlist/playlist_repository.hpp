#pragma once
// Statements on the table playlists shared by the playlist commands, the M3U
// files, the sync and the settings export. Stateless; blocking; one
// statement each on the executor given; errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/playlist/playlist.hpp"
#include "entity/playlist/playlist_export.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::playlist {

// The count shown for a playlist: its items counted now, or the stored count
// of a smart playlist. Every statement that answers a Playlist selects it.
inline constexpr std::string_view live_track_count =
    "CASE WHEN is_smart = 1 THEN track_count ELSE (SELECT COUNT(*) FROM playlist_items pi "
    "WHERE pi.playlist_id = playlists.id) END";

// A new playlist's values; every other column takes its default (plain,
// pinned, no server, no tracks).
struct PlaylistCreate {
  std::int64_t profil_id = 0;
  std::optional<std::int64_t> library_id;
  std::string name;
  std::optional<std::string> description;
  std::string color;
  std::string icon;
  std::optional<std::string> cover;
  std::int64_t position = 0;
  std::int64_t source_id = 0;
};

struct PlaylistRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The playlist with its live count; none for an unknown id.
  static DbResult<std::optional<entity::playlist::Playlist>> find_by_id(platform::db::Executor ex,
                                                                        std::int64_t id);
  // The rules text of a smart playlist; none for a plain one, an unknown id
  // or NULL rules.
  static DbResult<std::optional<std::string>> find_rules(platform::db::Executor ex, std::int64_t id);
  // The playlist's source; 0 for an unknown id.
  static DbResult<std::int64_t> source_of(platform::db::Executor ex, std::int64_t id);
  // The inserted row, with its stored count (0).
  static DbResult<entity::playlist::Playlist> insert_playlist(platform::db::Executor ex,
                                                              const PlaylistCreate& playlist);
  // Stores the items' count and their summed duration (truncated to whole
  // seconds after summing) and stamps updated_at. For plain playlists only.
  static DbResult<void> recalculate_stats(platform::db::Executor ex, std::int64_t id);
  // Sets the seven columns and stamps updated_at; the row as stored, its
  // source included, or none for an unknown id.
  static DbResult<std::optional<entity::playlist::Playlist>> update_playlist(
      platform::db::Executor ex, std::int64_t id, const std::string& name,
      const std::optional<std::string>& description, const std::string& color, const std::string& icon,
      const std::optional<std::string>& cover, std::optional<std::int64_t> library_id, std::int64_t position);
  // A profile's playlists with their live counts, by position then newest
  // first: of `source_id`, or without one of this computer and every enabled
  // media server.
  static DbResult<std::vector<entity::playlist::Playlist>> find_all_by_profile_id(
      platform::db::Executor ex, std::int64_t profil_id, std::optional<std::int64_t> source_id);
  // The export's rows of one profile, by position then id; rules only for
  // smart playlists.
  static DbResult<std::vector<entity::playlist::PlaylistExportRow>> find_export_rows(
      platform::db::Executor ex, std::int64_t profil_id);
};

// Every column by name; server_id and source_id may be absent (no server,
// source 0).
platform::db::DbResult<entity::playlist::Playlist> playlist_from_row(const platform::db::Row& row);

}  // namespace kal::repository::playlist
