#include "repository/recent/recent_file_repository.hpp"

#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::recent {

namespace db = platform::db;
using mapper::recent::RecentFileListView;

namespace {

constexpr std::string_view insert_sql =
    "INSERT INTO recent_files (profil_id, library_cache_id, path, last_played_at, last_position, play_count, "
    "source_id) VALUES (?1, (SELECT id FROM library_cache WHERE path = ?2), ?2, CURRENT_TIMESTAMP, 0, 1, ?3) "
    "ON CONFLICT(profil_id, path) DO UPDATE SET library_cache_id = excluded.library_cache_id, "
    "last_played_at = CURRENT_TIMESTAMP, last_position = excluded.last_position, play_count = play_count + 1";

constexpr std::string_view list_sql =
    "SELECT rf.id, rf.library_cache_id, rf.path, rf.last_played_at, rf.last_position, rf.play_count, "
    "lc.id AS cache_id, lc.path AS cache_path, lc.title, lc.artist, lc.album, lc.album_artist, lc.year, lc.genre, "
    "lc.track_number, lc.disc_number, lc.duration, lc.bitrate, lc.bits_per_sample, lc.sample_rate, lc.channels, "
    "lc.audio_format, lc.mime_type, lc.file_size, lc.extra_tags, lc.thumbnail_path, lc.last_scanned_at, "
    "EXISTS (SELECT 1 FROM track_liked tl WHERE tl.path = rf.path AND tl.profil_id = rf.profil_id) AS liked "
    "FROM recent_files rf LEFT JOIN library_cache lc ON lc.path = rf.path WHERE rf.profil_id = ? AND ";

}  // namespace

db::DbResult<void> RecentFileRepository::insert_recent_file(db::Executor ex, std::int64_t profil_id,
                                                            const std::string& path, std::int64_t source_id) {
  return db::Query(insert_sql).bind(profil_id).bind(path).bind(source_id).run(ex);
}

db::DbResult<std::vector<RecentFileListView>> RecentFileRepository::get_recent_files(
    db::Executor ex, std::int64_t profil_id, std::optional<std::int64_t> source_id) {
  constexpr std::string_view tail = " ORDER BY rf.last_played_at DESC LIMIT 50";
  if (source_id) {
    static const std::string sql = std::string(list_sql) + "rf.source_id = ?" + std::string(tail);
    return db::Query(sql).bind(profil_id).bind(*source_id).fetch_all<RecentFileListView>(
        ex, mapper::recent::recent_file_list_view_from_row);
  }
  static const std::string sql = std::string(list_sql) +
                                 "(rf.source_id = 0 OR rf.source_id IN (SELECT id FROM media_servers WHERE enabled = 1))" +
                                 std::string(tail);
  return db::Query(sql).bind(profil_id).fetch_all<RecentFileListView>(ex,
                                                                      mapper::recent::recent_file_list_view_from_row);
}

db::DbResult<void> RecentFileRepository::remove_recent_file(db::Executor ex, std::int64_t profil_id,
                                                            const std::string& path) {
  return db::Query("DELETE FROM recent_files WHERE profil_id = ? AND path = ?").bind(profil_id).bind(path).run(ex);
}

db::DbResult<void> RecentFileRepository::clear_recent_files(db::Executor ex, std::int64_t profil_id,
                                                            std::optional<std::int64_t> source_id) {
  if (source_id)
    return db::Query("DELETE FROM recent_files WHERE profil_id = ? AND source_id = ?")
        .bind(profil_id)
        .bind(*source_id)
        .run(ex);
  return db::Query("DELETE FROM recent_files WHERE profil_id = ?").bind(profil_id).run(ex);
}

}  // namespace kal::repository::recent
