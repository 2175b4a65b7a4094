/*
 * Runs the queries that find missing artwork, reset failed searches and list the image paths in
 * use. For artists, image_url has three states: NULL means not searched, an empty string means
 * searched without result, and other text is a picture. The resets clear the empty state, after
 * which find_without_image() returns those artists again.
 */
#include "repository/artwork/image_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/library/library_album_repository.hpp"

namespace kal::repository::artwork {
namespace db = platform::db;
using entity::library::Artist;
using entity::library::LibraryAlbum;

namespace {

// Counts an empty cover_url as missing, whereas the artist query below takes NULL alone.
constexpr std::string_view albums_sql =
    "SELECT * FROM library_albums WHERE library_id = ? AND (cover_url IS NULL OR cover_url = '') ORDER BY "
    "title";
constexpr std::string_view artist_name_sql = "SELECT name FROM artists WHERE id = ?";
constexpr std::string_view artist_image_sql = "SELECT image_url FROM artists WHERE id = ?";
// COALESCE keeps a NULL name from reaching the plain string that artist_id_name() decodes into.
constexpr std::string_view without_image_sql =
    "SELECT id, COALESCE(name, '') FROM artists WHERE image_url IS NULL ORDER BY name";
// Trimming happens before DISTINCT, so " Bach " and "Bach" give one entry; COALESCE makes NULL
// tags fail the blank test explicitly.
constexpr std::string_view all_raw_sql =
    "SELECT DISTINCT TRIM(composer) FROM library_tracks\n"
    "    WHERE TRIM(COALESCE(composer, '')) <> ''";
constexpr std::string_view reset_artists_sql = "UPDATE artists SET image_url = NULL WHERE image_url = ''";
constexpr std::string_view reset_composers_sql = "DELETE FROM composer_images WHERE image_url = ''";
// referenced_paths() reads just these columns, so a new column that holds image paths must be
// added here to be reported. Each query must select a single text column.
constexpr std::string_view referenced_sql[] = {
    "SELECT cover_url FROM library_albums", "SELECT thumbnail_path FROM library_cache",
    "SELECT image_url FROM artists",        "SELECT image_url FROM composer_images",
    "SELECT cover FROM queue_tracks",       "SELECT cover FROM playlists",
};

// Decodes by position: id then name, matching the select list of without_image_sql. Other Artist
// fields keep their defaults.
db::DbResult<Artist> artist_id_name(const db::Row& row) {
  Artist a;
  if (auto r = db::decode(row, 0, a.id); !r) return db::fail(std::move(r.error()));
  if (auto r = db::decode(row, 1, a.name); !r) return db::fail(std::move(r.error()));
  return a;
}

}  // namespace

db::DbResult<std::vector<LibraryAlbum>> ImageRepository::albums_without_cover(db::Executor ex,
                                                                              std::int64_t library_id) {
  return db::Query(albums_sql).bind(library_id).fetch_all<LibraryAlbum>(ex, library::library_album_from_row);
}

db::DbResult<std::optional<std::string>> ImageRepository::artist_name(db::Executor ex,
                                                                      std::string_view artist_id) {
  // The outer optional says whether a row exists, the inner one whether its name is non-NULL.
  auto name = db::Query(artist_name_sql).bind(artist_id).fetch_optional<std::optional<std::string>>(ex);
  if (!name) return db::fail(std::move(name.error()));
  if (!*name) return std::optional<std::string>();
  // Moving out the inner optional folds the two cases together: a NULL name comes back empty, just
  // like the missing row above.
  return std::move(**name);
}

db::DbResult<std::optional<std::optional<std::string>>> ImageRepository::artist_image_url(
    db::Executor ex, std::string_view artist_id) {
  // Both levels are kept here: an unknown artist gives an empty outer optional, a NULL image_url a
  // filled outer one holding an empty inner one.
  return db::Query(artist_image_sql).bind(artist_id).fetch_optional<std::optional<std::string>>(ex);
}

db::DbResult<std::vector<Artist>> ImageRepository::find_without_image(db::Executor ex) {
  return db::Query(without_image_sql).fetch_all<Artist>(ex, artist_id_name);
}

db::DbResult<std::vector<std::string>> ImageRepository::all_raw(db::Executor ex) {
  return db::Query(all_raw_sql).fetch_all<std::string>(ex);
}

db::DbResult<void> ImageRepository::reset_empty_artist_images(db::Executor ex) {
  return db::Query(reset_artists_sql).run(ex);
}

db::DbResult<void> ImageRepository::reset_empty_composer_images(db::Executor ex) {
  // Deletes the row where the artist reset writes NULL, so no trace of the failed search remains.
  return db::Query(reset_composers_sql).run(ex);
}

db::DbResult<std::vector<std::string>> ImageRepository::referenced_paths(db::Executor ex) {
  std::vector<std::string> out;
  for (const std::string_view sql : referenced_sql) {
    auto values = db::Query(sql).fetch_all<std::optional<std::string>>(ex);
    // One failed query discards everything gathered so far, so a caller never mistakes a partial
    // list for the full set of paths in use.
    if (!values) return db::fail(std::move(values.error()));
    // Only NULLs are skipped: empty strings pass through, and a path stored in several rows
    // appears several times.
    for (auto& value : *values)
      if (value) out.push_back(std::move(*value));
  }
  return out;
}

}  // namespace kal::repository::artwork
