/*
 * Reads and changes the pins of a library, where one table holds both kinds: a pin row names
 * either an album or an artist. Each public method picks a statement and passes it to a shared
 * helper, exists for the membership checks and run for the writes. The two helpers bind their
 * values in opposite order, so a new statement must follow the order of the helper it goes
 * through.
 */
#include "repository/library/library_pin_repository.hpp"

#include <utility>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::LibraryPinView;

namespace {

// Both kinds are joined with LEFT JOIN and the side that does not apply stays NULL, so COALESCE
// picks the filled one. The subtitle hangs on the album's artist and is therefore NULL for an
// artist pin. NULLIF turns an empty image_url into NULL; without it the empty text would win over
// the track thumbnail. ?1 appears twice but is bound once.
constexpr std::string_view find_sql =
    "SELECT CASE WHEN p.library_album_id IS NOT NULL THEN 'album' ELSE 'artist' END AS kind, "
    "COALESCE(la.id, ar.id) AS id, COALESCE(la.title, ar.name) AS title, aa.name AS subtitle, "
    "CASE WHEN p.library_album_id IS NOT NULL THEN la.cover_url "
    "ELSE COALESCE(NULLIF(ar.image_url, ''), (SELECT lc.thumbnail_path FROM library_tracks lt "
    "INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.artist_id = ar.id AND lt.library_id = ?1 AND lc.thumbnail_path IS NOT NULL LIMIT 1)) END AS cover "
    "FROM library_pins p "
    "LEFT JOIN library_albums la ON la.id = p.library_album_id "
    "LEFT JOIN artists aa ON aa.id = la.artist_id "
    "LEFT JOIN artists ar ON ar.id = p.artist_id "
    "WHERE p.library_id = ?1 AND (la.id IS NOT NULL OR ar.id IS NOT NULL) "
    "ORDER BY p.position, p.created_at, p.id";

constexpr std::string_view album_exists_sql =
    "SELECT EXISTS(SELECT 1 FROM library_albums WHERE id = ? AND library_id = ?)";
// Artists are tied to a library through link rows, so this looks in library_artists, whereas an
// album row carries its library_id itself.
constexpr std::string_view artist_exists_sql =
    "SELECT EXISTS(SELECT 1 FROM library_artists WHERE artist_id = ? AND library_id = ?)";

// MAX over no rows is NULL, which COALESCE turns into -1, so the first pin gets 0. With pins at 0,
// 1 and 4 the next one gets 5; gaps are not filled.
constexpr std::string_view pin_album_sql =
    "INSERT OR IGNORE INTO library_pins (library_id, library_album_id, position) "
    "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), -1) + 1 FROM library_pins WHERE library_id = ?1))";
constexpr std::string_view pin_artist_sql =
    "INSERT OR IGNORE INTO library_pins (library_id, artist_id, position) "
    "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), -1) + 1 FROM library_pins WHERE library_id = ?1))";

// The remaining pins keep their positions. The resulting gap does no harm, since the listing only
// compares positions.
constexpr std::string_view unpin_album_sql =
    "DELETE FROM library_pins WHERE library_id = ? AND library_album_id = ?";
constexpr std::string_view unpin_artist_sql = "DELETE FROM library_pins WHERE library_id = ? AND artist_id = ?";

// SELECT EXISTS yields one row even when nothing matches, so "not found" arrives as false and the
// error path is left to failures of the statement. The database error is flattened to text behind
// the prefix. Binds the id first, then the library.
Result<bool> exists(db::Executor ex, std::string_view sql, std::string_view id, std::int64_t library_id,
                    std::string_view prefix) {
  auto r = db::Query(sql).bind(id).bind(library_id).fetch_one<bool>(ex);
  if (!r) return fail(std::string(prefix) + r.error().text());
  return *r;
}

// Binds the library first, then the id, as the four pin and unpin statements expect.
db::DbResult<void> run(db::Executor ex, std::string_view sql, std::int64_t library_id, std::string_view id) {
  return db::Query(sql).bind(library_id).bind(id).run(ex);
}

}  // namespace

db::DbResult<std::vector<LibraryPinView>> LibraryPinRepository::find_by_library_id(db::Executor ex,
                                                                                   std::int64_t library_id) {
  return db::Query(find_sql).bind(library_id).fetch_all<LibraryPinView>(ex, mapper::library::library_pin_view_from_row);
}

Result<bool> LibraryPinRepository::album_in_library(db::Executor ex, std::string_view album_id,
                                                    std::int64_t library_id) {
  return exists(ex, album_exists_sql, album_id, library_id, "Failed to check album: ");
}

Result<bool> LibraryPinRepository::artist_in_library(db::Executor ex, std::string_view artist_id,
                                                     std::int64_t library_id) {
  return exists(ex, artist_exists_sql, artist_id, library_id, "Failed to check artist: ");
}

// Does not test whether the album belongs to the library; a caller that needs this asks
// album_in_library first.
db::DbResult<void> LibraryPinRepository::pin_album(db::Executor ex, std::int64_t library_id,
                                                   std::string_view album_id) {
  return run(ex, pin_album_sql, library_id, album_id);
}

db::DbResult<void> LibraryPinRepository::pin_artist(db::Executor ex, std::int64_t library_id,
                                                    std::string_view artist_id) {
  return run(ex, pin_artist_sql, library_id, artist_id);
}

db::DbResult<void> LibraryPinRepository::unpin_album(db::Executor ex, std::int64_t library_id,
                                                     std::string_view album_id) {
  return run(ex, unpin_album_sql, library_id, album_id);
}

db::DbResult<void> LibraryPinRepository::unpin_artist(db::Executor ex, std::int64_t library_id,
                                                      std::string_view artist_id) {
  return run(ex, unpin_artist_sql, library_id, artist_id);
}

}  // namespace kal::repository::library
