/*
 * Reads, creates, renames and deletes libraries and keeps the default flag of each profile. The
 * full-row reads are built by library_select, so they share one column list, and library_from_row
 * decodes these as well as the row returned by an insert. Single statements run on the caller's
 * executor, while make_default and delete_library take the pool, because each opens its own write
 * transaction around two statements whose order matters.
 */
#include "repository/library/library_repository.hpp"

#include <string>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using entity::library::Library;

namespace {

// The artists linked to the library that a track, a track-artist link or an
// album of the library still names, counted as one set intersection.
constexpr std::string_view live_artist_count =
    "(SELECT COUNT(*) FROM ("
    "SELECT la.artist_id FROM library_artists la "
    "WHERE la.library_id = library.id "
    "INTERSECT "
    "SELECT artist_id FROM ("
    "SELECT lt.artist_id FROM library_tracks lt "
    "WHERE lt.library_id = library.id AND lt.artist_id IS NOT NULL "
    "UNION "
    "SELECT lta.artist_id FROM library_track_artists lta "
    "WHERE lta.library_id = library.id "
    "UNION "
    "SELECT lb.artist_id FROM library_albums lb "
    "WHERE lb.library_id = library.id AND lb.artist_id IS NOT NULL"
    "))) AS total_artists";

// Adds the given WHERE and ORDER BY text to the common column list. The subqueries refer to the
// outer row as library.id, so the table must not be given an alias here.
std::string library_select(std::string_view tail) {
  std::string sql = "SELECT id, profil_id, name, description, cover, position, total_tracks, total_albums, ";
  // The live count takes the name total_artists, so the mapper reads it in place of the stored
  // column of that name.
  sql += live_artist_count;
  sql +=
      ", is_default, created_at, updated_at, server_id, "
      "(SELECT s.name FROM media_servers s WHERE s.id = library.server_id) AS server_name "
      "FROM library ";
  sql += tail;
  return sql;
}

// The statements made by library_select are strings built once during static initialisation and
// then reused by each call.
const std::string find_by_id_sql = library_select("WHERE id = ?");

// "id" breaks the ties of equal positions (every library is created at 0).
const std::string find_by_profile_sql = library_select(
    "WHERE profil_id = ? "
    "AND (server_id IS NULL OR server_id IN (SELECT id FROM media_servers WHERE enabled = 1)) "
    "ORDER BY position ASC, id ASC");

const std::string find_all_local_sql =
    library_select("WHERE server_id IS NULL ORDER BY position ASC, id ASC");

// The returned row differs from the reads in two ways: total_artists is the stored column, not the
// live count, and the server columns are absent.
constexpr std::string_view insert_sql =
    "INSERT INTO library (profil_id, name, description, position, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    "RETURNING id, profil_id, name, description, cover, position, total_tracks, total_albums, "
    "total_artists, is_default, created_at, updated_at";

// Does nothing when the profile already has a default. Otherwise the first library by position,
// then id, gets the flag: with ids 3 and 5 both at position 0, it is 3. For a profile without
// libraries the subquery is NULL and matches no row. Test and write are one statement, so no other
// write can come between them.
constexpr std::string_view ensure_default_sql =
    "UPDATE library "
    "SET is_default = 1 "
    "WHERE id = ("
    "SELECT id FROM library "
    "WHERE profil_id = ?1 "
    "ORDER BY position ASC, id ASC "
    "LIMIT 1"
    ") "
    "AND NOT EXISTS ("
    "SELECT 1 FROM library WHERE profil_id = ?1 AND is_default = 1"
    ")";

constexpr std::string_view update_name_sql =
    "UPDATE library SET name = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";

// Clears the flag on the whole profile, the chosen library included, and finds that profile
// through the library's id. An unknown id gives a NULL profile, which matches nothing, so the
// current default stays.
constexpr std::string_view clear_default_sql =
    "UPDATE library "
    "SET is_default = 0 "
    "WHERE profil_id = (SELECT profil_id FROM library WHERE id = ?1)";
constexpr std::string_view set_default_sql =
    "UPDATE library "
    "SET is_default = 1 "
    "WHERE id = ?1";

// Playlists outlive their library: they lose the reference first, so none points to the row when
// it is deleted.
constexpr std::string_view detach_playlists_sql = "UPDATE playlists SET library_id = NULL WHERE library_id = ?1";
constexpr std::string_view delete_sql =
    "DELETE FROM library "
    "WHERE id = ?1";

}  // namespace

// The server columns are optional because the insert does not return them; the fields then keep
// the values they had in a new Library. The other columns have to be in the result of any
// statement that uses this mapper.
db::DbResult<Library> library_from_row(const db::Row& row) {
  Library l;
  db::RowReader r(row);
  r("id", l.id)("profil_id", l.profil_id)("name", l.name)("description", l.description)("cover", l.cover)(
      "position", l.position)("total_tracks", l.total_tracks)("total_albums", l.total_albums)(
      "total_artists", l.total_artists)("is_default", l.is_default)("created_at", l.created_at)(
      "updated_at", l.updated_at)
      .if_present("server_id", l.server_id)
      .if_present("server_name", l.server_name);
  if (!r) return db::fail(r.error());
  return l;
}

db::DbResult<Library> LibraryRepository::find_library_by_id(db::Executor ex, std::int64_t id) {
  return db::Query(find_by_id_sql).bind(id).fetch_one<Library>(ex, library_from_row);
}

// Libraries of a disabled media server are hidden here only; find_library_by_id and
// find_remote_ids still give them.
db::DbResult<std::vector<Library>> LibraryRepository::find_libraries_by_profile_id(db::Executor ex,
                                                                                   std::int64_t profil_id) {
  return db::Query(find_by_profile_sql).bind(profil_id).fetch_all<Library>(ex, library_from_row);
}

// Covers the local libraries of all profiles, not the remote ones; those are reached through
// find_remote_ids, which gives just ids in no set order.
db::DbResult<std::vector<Library>> LibraryRepository::find_all(db::Executor ex) {
  return db::Query(find_all_local_sql).fetch_all<Library>(ex, library_from_row);
}

db::DbResult<std::vector<std::int64_t>> LibraryRepository::find_remote_ids(db::Executor ex) {
  return db::Query("SELECT id FROM library WHERE server_id IS NOT NULL").fetch_all<std::int64_t>(ex);
}

// An unknown id gives false just as a remote library does, so false alone does not prove that the
// library is remote.
db::DbResult<bool> LibraryRepository::is_local(db::Executor ex, std::int64_t id) {
  auto found = db::Query("SELECT EXISTS (SELECT 1 FROM library WHERE id = ?1 AND server_id IS NULL)")
                   .bind(id)
                   .fetch_one<std::int64_t>(ex);
  if (!found) return std::unexpected(std::move(found.error()));
  return *found != 0;
}

// The insert does not set is_default; ensure_default is the step that gives a profile its default
// when it has none.
db::DbResult<Library> LibraryRepository::insert_library(db::Executor ex, std::int64_t profil_id,
                                                        std::string_view name,
                                                        const std::optional<std::string>& description,
                                                        std::int32_t position) {
  return db::Query(insert_sql)
      .bind(profil_id)
      .bind(name)
      .bind(description)
      .bind(position)
      .fetch_one<Library>(ex, library_from_row);
}

db::DbResult<void> LibraryRepository::ensure_default(db::Executor ex, std::int64_t profil_id) {
  return db::Query(ensure_default_sql).bind(profil_id).run(ex);
}

db::DbResult<void> LibraryRepository::update_library_name(db::Executor ex, std::int64_t id, std::string_view name) {
  return db::Query(update_name_sql).bind(name).bind(id).run(ex);
}

// Since the clearing also covers the chosen library, it must run before the setting; the other way
// round the profile would end with no default at all. An error in either statement is passed out
// through the transaction helper.
db::DbResult<void> LibraryRepository::make_default(db::Pool& pool, std::int64_t id) {
  return db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    if (auto r = db::Query(clear_default_sql).bind(id).execute(tx); !r) return db::fail(std::move(r.error()));
    if (auto r = db::Query(set_default_sql).bind(id).execute(tx); !r) return db::fail(std::move(r.error()));
    return {};
  });
}

// Detaching comes before the delete, and a failure there returns early, so the library is not
// deleted while its playlists still refer to it.
db::DbResult<void> LibraryRepository::delete_library(db::Pool& pool, std::int64_t id) {
  return db::with_write_transaction(pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    if (auto r = db::Query(detach_playlists_sql).bind(id).execute(tx); !r) return db::fail(std::move(r.error()));
    if (auto r = db::Query(delete_sql).bind(id).execute(tx); !r) return db::fail(std::move(r.error()));
    return {};
  });
}

}  // namespace kal::repository::library
