/*
 * Links artists to albums in the table library_album_artists, one link at a time or by copying one
 * album's links to another. An insert first looks for the exact link and writes only when that
 * finds nothing; both steps build their result with library_album_artist_from_row. No state is
 * kept between calls, so lookup and write are one unit only inside a caller's transaction.
 */
#include "repository/library/library_album_artist_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/random/uuid.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// DO UPDATE rather than DO NOTHING: SQLite's RETURNING gives no row for a skipped insert, and
// fetch_one needs one. The stored id and role stay as they were.
constexpr std::string_view insert_sql =
    "INSERT INTO library_album_artists (id, library_id, library_album_id, artist_id) "
    "VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(library_album_id, artist_id) DO UPDATE SET library_id = excluded.library_id "
    "RETURNING *";

// The new rows take the column's default id.
constexpr std::string_view copy_sql =
    "INSERT OR IGNORE INTO library_album_artists (library_id, library_album_id, artist_id, role) "
    "SELECT library_id, ?1, artist_id, role FROM library_album_artists WHERE library_album_id = ?2";

}  // namespace

db::DbResult<LibraryAlbumArtist> library_album_artist_from_row(const db::Row& row) {
  LibraryAlbumArtist l;
  db::RowReader r(row);
  r("id", l.id);
  r("library_id", l.library_id);
  r("library_album_id", l.library_album_id);
  r("artist_id", l.artist_id);
  r("role", l.role);
  if (!r) return db::fail(r.error());
  return l;
}

db::DbResult<LibraryAlbumArtist> LibraryAlbumArtistRepository::insert_library_album_artist(
    db::Executor ex, std::int64_t library_id, std::string_view album_id, std::string_view artist_id) {
  // A link already in this library is returned as it is: the upsert's update
  // would rewrite it unchanged.
  static constexpr std::string_view find_sql =
      "SELECT * FROM library_album_artists WHERE library_album_id = ? AND artist_id = ? AND library_id = ?";
  auto stored = db::Query(find_sql)
                    .bind(album_id)
                    .bind(artist_id)
                    .bind(library_id)
                    .fetch_optional<LibraryAlbumArtist>(ex, library_album_artist_from_row);
  if (!stored) return db::fail(std::move(stored.error()));
  // A link stored under library 1 and requested for library 2 is not found here; it goes on to the
  // upsert, which sets its library_id to 2.
  if (*stored) return std::move(**stored);
  return db::Query(insert_sql)
      .bind(platform::random::uuid_v4())
      .bind(library_id)
      .bind(album_id)
      .bind(artist_id)
      .fetch_one<LibraryAlbumArtist>(ex, library_album_artist_from_row);
}

db::DbResult<void> LibraryAlbumArtistRepository::copy_links(db::Executor ex, std::string_view to,
                                                            std::string_view from) {
  return db::Query(copy_sql).bind(to).bind(from).run(ex);
}

}  // namespace kal::repository::library
