/*
 * Stores, lists and removes a profile's liked tracks, identified by path. Both reads join the tag
 * cache loosely, so a like without a cache entry is still returned, with NULL in the cache's
 * columns. The screen list filters by source and runs newest first, while the export takes every
 * source, oldest first.
 */
#include "repository/playlist/track_liked_repository.hpp"

#include <string>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/playlist/track_ref_row.hpp"

namespace kal::repository::playlist {

namespace db = platform::db;
using entity::playlist::TrackLiked;
using mapper::playlist::TrackLikedView;

namespace {

// Ends in "AND " and needs a source condition and list_tail after it. The numbered ?1 is the
// profile, which leaves ?2 for a source.
constexpr std::string_view list_sql =
    "SELECT tl.id, tl.created_at AS liked_at, tl.path, lc.id AS library_cache_id, lc.title, lc.artist, "
    "lc.album, "
    "lc.duration, lc.thumbnail_path, lc.bits_per_sample, lc.audio_format, lc.mime_type FROM track_liked tl "
    "LEFT JOIN library_cache lc ON lc.id = tl.library_cache_id WHERE profil_id = ?1 AND ";
constexpr std::string_view list_tail = " ORDER BY tl.created_at DESC";

// A second like of the same path answers the stored row unchanged (DO
// NOTHING would return no row).
constexpr std::string_view insert_sql =
    "INSERT INTO track_liked (path, profil_id, library_cache_id, created_at, source_id) "
    "VALUES (?1, ?2, ?3, CURRENT_TIMESTAMP, ?4) ON CONFLICT(path, profil_id) DO UPDATE SET path = "
    "excluded.path "
    "RETURNING *";

// Takes four columns by name from the insert's RETURNING *; the profile and source that row also
// carries are not read.
db::DbResult<TrackLiked> liked_from_row(const db::Row& row) {
  TrackLiked like;
  db::RowReader r(row);
  r("id", like.id)("library_cache_id", like.library_cache_id)("path", like.path)("created_at",
                                                                                 like.created_at);
  if (!r) return db::fail(r.error());
  return like;
}

}  // namespace

db::DbResult<std::vector<TrackLikedView>> TrackLikedRepository::find_all_by_profile(
    db::Executor ex, std::int64_t profil_id, std::optional<std::int64_t> source_id) {
  // Only this branch uses ?2. The other one lets through source 0 and enabled servers, in
  // parentheses so that the OR cannot escape the profile condition.
  if (source_id) {
    static const std::string sql = std::string(list_sql) + "tl.source_id = ?2" + std::string(list_tail);
    return db::Query(sql)
        .bind(profil_id)
        .bind(*source_id)
        .fetch_all<TrackLikedView>(ex, mapper::playlist::track_liked_view_from_row);
  }
  static const std::string sql =
      std::string(list_sql) +
      "(tl.source_id = 0 OR tl.source_id IN (SELECT id FROM media_servers WHERE enabled = 1))" +
      std::string(list_tail);
  return db::Query(sql).bind(profil_id).fetch_all<TrackLikedView>(
      ex, mapper::playlist::track_liked_view_from_row);
}

// On a repeated like the cache id and source passed in are ignored: a path stored with cache id 7
// and liked again with 9 still answers 7, with its first created_at.
db::DbResult<TrackLiked> TrackLikedRepository::insert_track_liked(
    db::Executor ex, std::string_view path, std::int64_t profil_id,
    std::optional<std::int64_t> library_cache_id, std::int64_t source_id) {
  return db::Query(insert_sql)
      .bind(path)
      .bind(profil_id)
      .bind(library_cache_id)
      .bind(source_id)
      .fetch_one<TrackLiked>(ex, liked_from_row);
}

// Path and profile are the pair the insert treats as unique, so at most one like goes and other
// profiles keep theirs.
db::DbResult<void> TrackLikedRepository::delete_track_liked(db::Executor ex, std::string_view path,
                                                            std::int64_t profil_id) {
  return db::Query("DELETE FROM track_liked WHERE path = ?1 AND profil_id = ?2")
      .bind(path)
      .bind(profil_id)
      .run(ex);
}

// The columns must stay in the order track_ref_from_row decodes: path, title, artist, album,
// duration. The path comes from the like itself, so no library file row is needed.
// CURRENT_TIMESTAMP counts whole seconds, so the id settles the order of likes made within the
// same one.
db::DbResult<std::vector<entity::playlist::ExportTrackRef>> TrackLikedRepository::track_refs(
    db::Executor ex, std::int64_t profil_id) {
  static constexpr std::string_view sql =
      "SELECT tl.path, lc.title, lc.artist, lc.album, lc.duration\n"
      "FROM track_liked tl\n"
      "LEFT JOIN library_cache lc ON lc.id = tl.library_cache_id\n"
      "WHERE tl.profil_id = ?\n"
      "ORDER BY tl.created_at, tl.id";
  return db::Query(sql).bind(profil_id).fetch_all<entity::playlist::ExportTrackRef>(ex, track_ref_from_row);
}

}  // namespace kal::repository::playlist
