#include "repository/library/library_album_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/random/uuid.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// SQLITE_CONSTRAINT_UNIQUE: a unique index other than the conflict target.
constexpr int constraint_unique = 2067;

constexpr std::string_view insert_sql =
    "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir, year, genre, "
    "cover_url, album_type, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    "ON CONFLICT(library_id, title_normalized, album_dir) DO UPDATE SET id = library_albums.id "
    "RETURNING *";

constexpr std::string_view by_owner_and_title_sql =
    "SELECT * FROM library_albums "
    "WHERE library_id = ? AND artist_id = ? AND title_normalized = ?";

constexpr std::string_view set_owner_sql =
    "UPDATE library_albums SET artist_id = ?, album_type = ? WHERE id = ?";

constexpr std::string_view update_cover_sql =
    "UPDATE library_albums SET cover_url = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";

// Without the NULL filter a NULL in the set would make NOT IN match nothing.
constexpr std::string_view delete_empty_sql =
    "DELETE FROM library_albums WHERE library_id = ?1 "
    "AND id NOT IN (SELECT library_album_id FROM library_tracks "
    "WHERE library_id = ?1 AND library_album_id IS NOT NULL)";

}  // namespace

db::DbResult<LibraryAlbum> library_album_from_row(const db::Row& row) {
  LibraryAlbum a;
  db::RowReader r(row);
  r("id", a.id);
  r("artist_id", a.artist_id);
  r("library_id", a.library_id);
  r("title", a.title);
  r("title_normalized", a.title_normalized);
  r("year", a.year);
  r("genre", a.genre);
  r("cover_url", a.cover_url);
  r("musicbrainz_id", a.musicbrainz_id);
  r("album_type", a.album_type);
  r("total_tracks", a.total_tracks);
  r("total_duration", a.total_duration);
  r("notes", a.notes);
  r("created_at", a.created_at);
  r("updated_at", a.updated_at);
  if (!r) return db::fail(r.error());
  return a;
}

db::DbResult<LibraryAlbum> LibraryAlbumRepository::insert_library_album(db::Executor ex,
                                                                        const LibraryAlbumCreate& album) {
  auto inserted = db::Query(insert_sql)
                      .bind(platform::random::uuid_v4())
                      .bind(album.library_id)
                      .bind(album.artist_id)
                      .bind(album.title)
                      .bind(album.title_normalized)
                      .bind(album.album_dir)
                      .bind(album.year)
                      .bind(album.genre)
                      .bind(album.cover_url)
                      .bind(album.album_type.value_or("album"))
                      .fetch_one<LibraryAlbum>(ex, library_album_from_row);
  if (inserted || inserted.error().code != constraint_unique) return inserted;
  return db::Query(by_owner_and_title_sql)
      .bind(album.library_id)
      .bind(album.artist_id)
      .bind(album.title_normalized)
      .fetch_one<LibraryAlbum>(ex, library_album_from_row);
}

db::DbResult<void> LibraryAlbumRepository::set_owner(db::Executor ex, std::string_view id,
                                                     std::string_view artist_id,
                                                     std::string_view album_type) {
  auto r = db::Query(set_owner_sql).bind(artist_id).bind(album_type).bind(id).execute(ex);
  if (!r) return db::fail(std::move(r.error()));
  return {};
}

db::DbResult<void> LibraryAlbumRepository::update_cover_url_by_id(db::Executor ex, std::string_view id,
                                                                  std::string_view cover) {
  auto r = db::Query(update_cover_sql).bind(cover).bind(id).execute(ex);
  if (!r) return db::fail(std::move(r.error()));
  return {};
}

db::DbResult<void> LibraryAlbumRepository::delete_empty(db::Executor ex, std::int64_t library_id) {
  auto r = db::Query(delete_empty_sql).bind(library_id).execute(ex);
  if (!r) return db::fail(std::move(r.error()));
  return {};
}

}  // namespace kal::repository::library
