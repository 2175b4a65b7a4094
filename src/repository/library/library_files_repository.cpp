/*
 * Keeps the table of a library's files: inserts them, marks them indexed, deletes them and looks
 * them up by path, library or server. modified_at goes in and comes out as decimal text, so the
 * selects that return it cast it. A path is unique within a library but not across libraries, so a
 * lookup by path alone may have several candidates and takes one of them. The functions that build
 * a map walk the rows themselves and return it only if no row failed.
 */
#include "repository/library/library_files_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/random/uuid.hpp"
#include "repository/library/search_support.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using entity::library::FileFingerprint;
using entity::library::LibraryFile;

namespace {

// modified_at is a DATETIME column holding whole Unix seconds as an integer:
// the cast gives back the decimal text the import compares.
#define KAL_FILE_COLUMNS                                                 \
  "id, library_id, library_dir_id, cache_id, "                           \
  "path, filename, extension, size, "                                    \
  "file_hash, CAST(modified_at AS TEXT) AS modified_at, "                \
  "status, is_available, error_message, "                               \
  "created_at, updated_at, last_verified_at"

constexpr std::string_view id_by_path_sql = "SELECT id FROM library_files WHERE path = ? LIMIT 1";

constexpr std::string_view indexed_sql =
    "SELECT path, id, CAST(modified_at AS TEXT) AS modified_at "
    "FROM library_files WHERE library_id = ? AND status = 'indexed'";

// The conflict branch sets id to itself so that RETURNING still yields the stored row. That row
// keeps its status, size and time; the values given are discarded.
constexpr std::string_view insert_sql =
    "INSERT INTO library_files ("
    "id, library_id, library_dir_id, cache_id, "
    "path, filename, extension, size, "
    "file_hash, modified_at, status, is_available, "
    "error_message, created_at, updated_at, last_verified_at"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(library_id, path) DO UPDATE SET "
    "id = library_files.id "
    "RETURNING " KAL_FILE_COLUMNS;

// Status and updated_at are fixed in the text, so 14 values are bound for 16 columns, and the
// caller's status and updated_at are ignored. DO NOTHING leaves a stored row untouched, even one
// whose status is not 'indexed'.
constexpr std::string_view insert_indexed_sql =
    "INSERT INTO library_files ("
    "id, library_id, library_dir_id, cache_id, "
    "path, filename, extension, size, "
    "file_hash, modified_at, status, is_available, "
    "error_message, created_at, updated_at, last_verified_at"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'indexed', ?, ?, ?, CURRENT_TIMESTAMP, ?) "
    "ON CONFLICT(library_id, path) DO NOTHING";

constexpr std::string_view by_library_and_path_sql =
    "SELECT " KAL_FILE_COLUMNS
    " FROM library_files "
    "WHERE library_id = ? AND path = ? "
    "LIMIT 1";

constexpr std::string_view by_path_any_sql =
    "SELECT " KAL_FILE_COLUMNS
    " FROM library_files "
    "WHERE path = ? "
    "LIMIT 1";

#undef KAL_FILE_COLUMNS

// Besides the status and time, the size of this reading (a file rewritten
// in place changes size) and its folder; NULL keeps what is stored.
constexpr std::string_view mark_indexed_sql =
    "UPDATE library_files SET status = 'indexed', modified_at = ?, "
    "size = COALESCE(?, size), library_dir_id = COALESCE(?, library_dir_id), "
    "updated_at = CURRENT_TIMESTAMP WHERE id = ?";

// || binds tighter than LIKE, so the pattern is the escaped prefix followed by %. The C++ '\\' is
// one backslash in SQL. By default SQLite's LIKE ignores the case of ASCII letters, so the prefix
// "Music/" also finds "music/a.flac".
constexpr std::string_view remote_by_library_sql =
    "SELECT id, path FROM library_files WHERE library_id = ? AND path LIKE ? || '%' ESCAPE '\\'";

constexpr std::string_view delete_sql = "DELETE FROM library_files WHERE id = ?";

constexpr std::string_view extension_sql = "SELECT extension FROM library_files WHERE path = ? LIMIT 1";

// The subquery limits the match to libraries of that server, so the same path on another server
// does not answer. Several libraries may share a server, hence IN and LIMIT 1.
constexpr std::string_view server_extension_sql =
    "SELECT extension FROM library_files WHERE library_id IN (SELECT id FROM library WHERE server_id = ?) "
    "AND path = ? LIMIT 1";

// A library with a NULL server_id is filtered out by the join, so its id gives an empty list and
// not an error.
constexpr std::string_view remote_paths_sql =
    "SELECT f.path FROM library_files f JOIN library l ON l.id = f.library_id "
    "WHERE f.library_id = ? AND l.server_id IS NOT NULL";

constexpr std::string_view paths_sql = "SELECT id, path FROM library_files WHERE library_id = ?";

// LEFT JOIN keeps a file that has no cache row or no track; the columns from there are then NULL.
// The track's duration wins: 180.5 on the track and 180.0 in the cache give 180.5, while NULL on
// the track gives 180.0. A file with two tracks would come out as two rows.
constexpr std::string_view fingerprints_sql =
    "SELECT lf.path, lf.size, CAST(lf.modified_at AS TEXT) AS modified_at, "
    "lc.title, lc.artist, COALESCE(lt.duration, lc.duration) AS duration, lt.library_album_id "
    "FROM library_files lf "
    "LEFT JOIN library_cache lc ON lc.id = lf.cache_id "
    "LEFT JOIN library_tracks lt ON lt.file_id = lf.id "
    "WHERE lf.library_id = ? AND lf.status = 'indexed'";

db::DbResult<FileIdPath> id_path_from_row(const db::Row& row) {
  FileIdPath p;
  db::RowReader r(row);
  r("id", p.first)("path", p.second);
  if (!r) return db::fail(r.error());
  return p;
}

}  // namespace

// The statements feeding this cast modified_at to text; SELECT * would hand over the raw integer
// instead.
db::DbResult<LibraryFile> library_file_from_row(const db::Row& row) {
  LibraryFile f;
  db::RowReader r(row);
  r("id", f.id)("library_id", f.library_id)("library_dir_id", f.library_dir_id)("cache_id", f.cache_id)(
      "path", f.path)("filename", f.filename)("extension", f.extension)("size", f.size)("file_hash", f.file_hash)(
      "modified_at", f.modified_at)("status", f.status)("is_available", f.is_available)(
      "error_message", f.error_message)("created_at", f.created_at)("updated_at", f.updated_at)(
      "last_verified_at", f.last_verified_at);
  if (!r) return db::fail(r.error());
  return f;
}

db::DbResult<FileFingerprint> file_fingerprint_from_row(const db::Row& row) {
  FileFingerprint f;
  db::RowReader r(row);
  r("path", f.path)("size", f.size)("modified_at", f.modified_at)("title", f.title)("artist", f.artist)(
      "duration", f.duration)("library_album_id", f.library_album_id);
  if (!r) return db::fail(r.error());
  return f;
}

db::DbResult<std::optional<std::string>> LibraryFilesRepository::find_id_by_path(db::Executor ex,
                                                                                 std::string_view path) {
  return db::Query(id_by_path_sql).bind(path).fetch_optional<std::string>(ex);
}

// A row that fails to decode ends the walk and the map is dropped, so the caller cannot take a
// partial map for the full one.
db::DbResult<std::unordered_map<std::string, IndexedFile>> LibraryFilesRepository::indexed_by_path(
    db::Executor ex, std::int64_t library_id) {
  std::unordered_map<std::string, IndexedFile> out;
  std::string path;
  auto r = db::Query(indexed_sql).bind(library_id).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    IndexedFile file;
    db::RowReader reader(row);
    reader("path", path)("id", file.id)("modified_at", file.modified_at);
    if (!reader) return db::fail(reader.error());
    // path is copied as the key because the next row fills the same string again; file is new for
    // each row and can be moved out.
    out.insert_or_assign(path, std::move(file));
    return db::Step::Next;
  });
  if (!r) return db::fail(std::move(r.error()));
  return out;
}

// Use the id of the returned row: on a conflict it is the stored one, not the UUID made here.
db::DbResult<LibraryFile> LibraryFilesRepository::insert_library_file(db::Executor ex,
                                                                     const entity::library::LibraryFileCreate& f) {
  return db::Query(insert_sql)
      .bind(platform::random::uuid_v7())
      .bind(f.library_id)
      .bind(f.library_dir_id)
      .bind(f.cache_id)
      .bind(f.path)
      .bind(f.filename)
      .bind(f.extension)
      .bind(f.size)
      .bind(f.file_hash)
      .bind(f.modified_at)
      .bind(f.status)
      .bind(f.is_available)
      .bind(f.error_message)
      .bind(f.created_at)
      .bind(f.updated_at)
      .bind(f.last_verified_at)
      .fetch_one<LibraryFile>(ex, library_file_from_row);
}

// Returns the id made here without reading it back. For a path the library already holds, the
// insert does nothing and the stored row keeps its own id, so the result names a row only when the
// path is new; insert_library_file gives the stored id in both cases.
db::DbResult<std::string> LibraryFilesRepository::insert_indexed_file(db::Executor ex,
                                                                   const entity::library::LibraryFileCreate& f) {
  std::string id = platform::random::uuid_v7();
  auto r = db::Query(insert_indexed_sql)
               .bind(db::text_ref(id))
               .bind(f.library_id)
               .bind(db::text_ref(f.library_dir_id))
               .bind(f.cache_id)
               .bind(db::text_ref(f.path))
               .bind(db::text_ref(f.filename))
               .bind(db::text_ref(f.extension))
               .bind(f.size)
               .bind(db::text_ref(f.file_hash))
               .bind(db::text_ref(f.modified_at))
               .bind(f.is_available)
               .bind(f.error_message)
               .bind(f.created_at)
               .bind(f.last_verified_at)
               .run(ex);
  if (!r) return db::fail(std::move(r.error()));
  return id;
}

db::DbResult<std::optional<LibraryFile>> LibraryFilesRepository::find_by_library_and_path(db::Executor ex,
                                                                                         std::int64_t library_id,
                                                                                         std::string_view path) {
  return db::Query(by_library_and_path_sql)
      .bind(library_id)
      .bind(db::text_ref(path))
      .fetch_optional<LibraryFile>(ex, library_file_from_row);
}

db::DbResult<std::optional<LibraryFile>> LibraryFilesRepository::find_by_path_any(db::Executor ex,
                                                                                 std::string_view path) {
  return db::Query(by_path_any_sql).bind(path).fetch_optional<LibraryFile>(ex, library_file_from_row);
}

// modified_at has no COALESCE: a none clears it, while a none for size or folder keeps the stored
// value. With 100 bytes in folder A stored, size none and folder B leave 100 bytes in folder B.
db::DbResult<void> LibraryFilesRepository::mark_as_indexed(db::Executor ex, std::string_view id,
                                                           const std::optional<std::string>& modified_at,
                                                           std::optional<std::int64_t> size,
                                                           const std::optional<std::string>& library_dir_id) {
  return db::Query(mark_indexed_sql).bind(modified_at).bind(size).bind(library_dir_id).bind(id).run(ex);
}

db::DbResult<std::vector<FileIdPath>> LibraryFilesRepository::find_remote_by_library(db::Executor ex,
                                                                                     std::int64_t library_id,
                                                                                     std::string_view prefix) {
  // The prefix is escaped because % and _ are wildcards in LIKE: for "a_b" the path "a_b/x" should
  // match, but unescaped "acb/x" would match too.
  return db::Query(remote_by_library_sql)
      .bind(library_id)
      .bind(like_escaped(prefix))
      .fetch_all<FileIdPath>(ex, id_path_from_row);
}

db::DbResult<void> LibraryFilesRepository::delete_by_id(db::Executor ex, std::string_view id) {
  return db::Query(delete_sql).bind(id).run(ex);
}

// Two cases end in the same none: no row with the path, and a row whose extension is NULL. The
// inner optional lets the fetch accept a NULL column; the lines below then flatten the two layers.
db::DbResult<std::optional<std::string>> LibraryFilesRepository::find_extension_by_path(db::Executor ex,
                                                                                       std::string_view path) {
  auto v = db::Query(extension_sql).bind(path).fetch_optional<std::optional<std::string>>(ex);
  if (!v) return db::fail(std::move(v.error()));
  if (!*v) return std::optional<std::string>();
  return std::move(**v);
}

db::DbResult<std::optional<std::string>> LibraryFilesRepository::find_extension_by_server_path(
    db::Executor ex, std::int64_t server_id, std::string_view path) {
  auto v = db::Query(server_extension_sql).bind(server_id).bind(path).fetch_optional<std::optional<std::string>>(ex);
  if (!v) return db::fail(std::move(v.error()));
  if (!*v) return std::optional<std::string>();
  return std::move(**v);
}

db::DbResult<std::vector<std::string>> LibraryFilesRepository::find_remote_paths_by_library(
    db::Executor ex, std::int64_t library_id) {
  return db::Query(remote_paths_sql).bind(library_id).fetch_all<std::string>(ex);
}

db::DbResult<std::vector<FileIdPath>> LibraryFilesRepository::find_paths_by_library(db::Executor ex,
                                                                                    std::int64_t library_id) {
  return db::Query(paths_sql).bind(library_id).fetch_all<FileIdPath>(ex, id_path_from_row);
}

// Hands over one path at a time without collecting them. The view owns nothing and path is reused
// for the next row, so on_path must copy what it keeps. on_path returns nothing and cannot stop
// the walk; if a later row fails, the earlier paths have already been handed over.
db::DbResult<void> LibraryFilesRepository::for_each_path(db::Executor ex, std::int64_t library_id,
                                                         db::FunctionRef<void(std::string_view)> on_path) {
  // Covered by the (library_id, path) key.
  static constexpr std::string_view sql = "SELECT path FROM library_files WHERE library_id = ?";
  std::string_view path;
  return db::Query(sql).bind(library_id).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    if (auto r = db::decode(row, 0, path); !r) return db::fail(std::move(r.error()));
    on_path(path);
    return db::Step::Next;
  });
}

db::DbResult<std::vector<FileFingerprint>> LibraryFilesRepository::find_fingerprints(db::Executor ex,
                                                                                     std::int64_t library_id) {
  return db::Query(fingerprints_sql).bind(library_id).fetch_all<FileFingerprint>(ex, file_fingerprint_from_row);
}

// The same walk as indexed_by_path with the size added. A change to the status filter or the time
// cast in one belongs in the other too, or the two maps would disagree.
db::DbResult<std::unordered_map<std::string, IndexedFileSize>> indexed_with_size_by_path(db::Executor ex,
                                                                                     std::int64_t library_id) {
  static constexpr std::string_view sql =
      "SELECT path, id, CAST(modified_at AS TEXT) AS modified_at, size "
      "FROM library_files WHERE library_id = ? AND status = 'indexed'";
  std::unordered_map<std::string, IndexedFileSize> out;
  std::string path;
  auto r = db::Query(sql).bind(library_id).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    IndexedFileSize file;
    db::RowReader reader(row);
    reader("path", path)("id", file.id)("modified_at", file.modified_at)("size", file.size);
    if (!reader) return db::fail(reader.error());
    // A later row would replace an earlier one here, but the (library_id, path) key leaves one row
    // per path in a library.
    out.insert_or_assign(path, std::move(file));
    return db::Step::Next;
  });
  if (!r) return db::fail(std::move(r.error()));
  return out;
}

}  // namespace kal::repository::library
