/*
 * Keeps the folders that belong to a library: adds and removes them, lists their paths and records
 * how a scan ended. Reads that return a whole folder share one row function, while the updates and
 * the delete keep only success or failure. File totals have two sources: the columns written with
 * a scan result, which the active list returns, and counts taken from library_files during the
 * call, which the full listing returns.
 */
#include "repository/library/library_dir_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/random/uuid.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using entity::library::LibraryDir;
using entity::library::Timestamp;

namespace {

constexpr std::string_view active_paths_sql =
    "SELECT path FROM library_dirs WHERE library_id = ? AND is_active = 1";

// Setting id to itself changes no value but turns the conflict into an update, and RETURNING
// yields only inserted or updated rows; DO NOTHING would leave fetch_one without one. If the
// library has "/music" under id A, adding "/music" again discards the new UUID and returns row A
// with its old name and flags.
constexpr std::string_view insert_sql =
    "INSERT INTO library_dirs (id, library_id, path, name, is_recursive, is_active, watch_enabled, "
    "include_patterns, exclude_patterns, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    "ON CONFLICT(library_id, path) DO UPDATE SET "
    "id = library_dirs.id "
    "RETURNING *";

constexpr std::string_view by_library_and_path_sql =
    "SELECT * FROM library_dirs "
    "WHERE library_id = ? "
    "AND path = ? "
    "LIMIT 1";

constexpr std::string_view active_sql =
    "SELECT * FROM library_dirs "
    "WHERE library_id = ? "
    "AND is_active = 1 "
    "ORDER BY path";

constexpr std::string_view scan_error_sql =
    "UPDATE library_dirs SET scan_status = 'error', scan_error = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";

constexpr std::string_view scan_result_sql =
    "UPDATE library_dirs SET "
    "total_files = ?, "
    "total_size = ?, "
    "scan_status = ?, "
    "scan_error = ?, "
    "last_scan_at = CURRENT_TIMESTAMP, "
    "updated_at = CURRENT_TIMESTAMP "
    "WHERE id = ?";

// MAX without GROUP BY gives exactly one row, NULL when the library has no folder or none was
// scanned; that is why the caller can use fetch_one with an optional. NULLs are skipped: one
// folder never scanned and one scanned at 10:00 give 10:00.
constexpr std::string_view last_scan_sql = "SELECT MAX(last_scan_at) FROM library_dirs WHERE library_id = ?";

// Two libraries may hold the same path, since the insert's conflict key is library_id with path;
// DISTINCT returns it once.
constexpr std::string_view all_paths_sql = "SELECT DISTINCT path FROM library_dirs";
constexpr std::string_view all_active_paths_sql =
    "SELECT DISTINCT path FROM library_dirs WHERE is_active = 1";

// The computed counts come after d.* and so win over the stored ones.
constexpr std::string_view all_by_library_sql =
    "SELECT d.*, "
    "COALESCE((SELECT COUNT(*) FROM library_files f WHERE f.library_dir_id = d.id), 0) AS total_files, "
    "COALESCE((SELECT SUM(f.size) FROM library_files f WHERE f.library_dir_id = d.id), 0) AS total_size "
    "FROM library_dirs d "
    "WHERE d.library_id = ? "
    "ORDER BY d.created_at DESC";

constexpr std::string_view delete_sql = "DELETE FROM library_dirs WHERE id = ?";

// Drops the execution result, and with it the number of rows touched: an id that matches no folder
// reads as success in the updates and in the delete.
db::DbResult<void> done(db::DbResult<db::ExecResult> r) {
  if (!r) return db::fail(std::move(r.error()));
  return {};
}

}  // namespace

// Reads by column name, which lets the plain selects, the insert's RETURNING and the listing with
// computed totals share it.
db::DbResult<LibraryDir> library_dir_from_row(const db::Row& row) {
  LibraryDir d;
  db::RowReader r(row);
  r("id", d.id)("library_id", d.library_id)("path", d.path)("name", d.name)("is_recursive", d.is_recursive)(
      "is_active", d.is_active)("watch_enabled", d.watch_enabled)("include_patterns", d.include_patterns)(
      "exclude_patterns", d.exclude_patterns)("total_files", d.total_files)("total_size", d.total_size)(
      "last_scan_at", d.last_scan_at)("scan_status", d.scan_status)("scan_error", d.scan_error)(
      "created_at", d.created_at)("updated_at", d.updated_at);
  if (!r) return db::fail(r.error());
  return d;
}

db::DbResult<std::vector<std::string>> LibraryDirRepository::find_active_paths(db::Executor ex,
                                                                               std::int64_t library_id) {
  return db::Query(active_paths_sql).bind(library_id).fetch_all<std::string>(ex);
}

db::DbResult<LibraryDir> LibraryDirRepository::insert_library_dir(db::Executor ex,
                                                                  const entity::library::LibraryDirCreate& dir) {
  return db::Query(insert_sql)
      .bind(platform::random::uuid_v4())
      .bind(dir.library_id)
      .bind(dir.path)
      .bind(dir.name)
      .bind(dir.is_recursive)
      .bind(dir.is_active)
      .bind(dir.watch_enabled)
      .bind(dir.include_patterns)
      .bind(dir.exclude_patterns)
      .fetch_one<LibraryDir>(ex, library_dir_from_row);
}

db::DbResult<std::optional<LibraryDir>> LibraryDirRepository::find_by_library_and_path(db::Executor ex,
                                                                                       std::int64_t library_id,
                                                                                       std::string_view path) {
  return db::Query(by_library_and_path_sql)
      .bind(library_id)
      .bind(path)
      .fetch_optional<LibraryDir>(ex, library_dir_from_row);
}

db::DbResult<std::vector<LibraryDir>> LibraryDirRepository::find_active(db::Executor ex, std::int64_t library_id) {
  return db::Query(active_sql).bind(library_id).fetch_all<LibraryDir>(ex, library_dir_from_row);
}

// The message is bound before the id, the reverse of the parameter order; both are string views,
// so the compiler would not notice a swap.
db::DbResult<void> LibraryDirRepository::mark_scan_error(db::Executor ex, std::string_view id,
                                                         std::string_view error) {
  return done(db::Query(scan_error_sql).bind(error).bind(id).execute(ex));
}

// A none in scan_error is written as NULL, which clears the message an earlier mark_scan_error
// left. scan_status is stored as given, so the caller must pass one that fits the message.
db::DbResult<void> LibraryDirRepository::update_scan_result(db::Executor ex, std::string_view id,
                                                            std::int64_t total_files, std::int64_t total_size,
                                                            std::string_view scan_status,
                                                            const std::optional<std::string>& scan_error) {
  return done(db::Query(scan_result_sql)
                  .bind(total_files)
                  .bind(total_size)
                  .bind(scan_status)
                  .bind(scan_error)
                  .bind(id)
                  .execute(ex));
}

db::DbResult<std::optional<Timestamp>> LibraryDirRepository::find_last_scan_at(db::Executor ex,
                                                                               std::int64_t library_id) {
  return db::Query(last_scan_sql).bind(library_id).fetch_one<std::optional<Timestamp>>(ex);
}

db::DbResult<std::vector<std::string>> LibraryDirRepository::all_paths(db::Executor ex) {
  return db::Query(all_paths_sql).fetch_all<std::string>(ex);
}

db::DbResult<std::vector<std::string>> LibraryDirRepository::all_active_paths(db::Executor ex) {
  return db::Query(all_active_paths_sql).fetch_all<std::string>(ex);
}

// The totals cover the files whose library_dir_id is the folder, whatever their status: files of
// 100 and 250 bytes give 2 and 350. SUM over no rows is NULL, so for an empty folder COALESCE is
// what makes the size 0.
db::DbResult<std::vector<LibraryDir>> LibraryDirRepository::find_all_by_library_id(db::Executor ex,
                                                                                   std::int64_t library_id) {
  return db::Query(all_by_library_sql).bind(library_id).fetch_all<LibraryDir>(ex, library_dir_from_row);
}

db::DbResult<void> LibraryDirRepository::delete_by_id(db::Executor ex, std::string_view id) {
  return done(db::Query(delete_sql).bind(id).execute(ex));
}

}  // namespace kal::repository::library
