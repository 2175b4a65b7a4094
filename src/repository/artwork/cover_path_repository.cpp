/*
 * Replaces one stored image path by another in three tables, each through its own UPDATE sent by
 * run(). The statements are independent, so changing all three as a unit takes a transaction
 * around the calls.
 */
#include "repository/artwork/cover_path_repository.hpp"

#include "platform/db/query.hpp"

namespace kal::repository::artwork {
namespace db = platform::db;

namespace {

constexpr std::string_view albums_sql = "UPDATE library_albums SET cover_url = ? WHERE cover_url = ?";
constexpr std::string_view cache_sql = "UPDATE library_cache SET thumbnail_path = ? WHERE thumbnail_path = ?";
// Unlike the other two statements, this one also stamps the row, and only rows whose path matches.
constexpr std::string_view artists_sql =
    "UPDATE artists SET image_url = ?, updated_at = CURRENT_TIMESTAMP WHERE image_url = ?";

// Placeholders are filled in order: the new path belongs to SET, the old one to WHERE, so swapping
// the binds would reverse the move. Matching no row is not an error.
db::DbResult<void> run(std::string_view sql, db::Executor ex, std::string_view new_path,
                       std::string_view old_path) {
  return db::Query(sql).bind(new_path).bind(old_path).run(ex);
}

}  // namespace

db::DbResult<void> CoverPathRepository::move_album_covers(db::Executor ex, std::string_view new_path,
                                                          std::string_view old_path) {
  return run(albums_sql, ex, new_path, old_path);
}

db::DbResult<void> CoverPathRepository::move_cache_thumbnails(db::Executor ex, std::string_view new_path,
                                                              std::string_view old_path) {
  return run(cache_sql, ex, new_path, old_path);
}

db::DbResult<void> CoverPathRepository::move_artist_images(db::Executor ex, std::string_view new_path,
                                                           std::string_view old_path) {
  return run(artists_sql, ex, new_path, old_path);
}

}  // namespace kal::repository::artwork
