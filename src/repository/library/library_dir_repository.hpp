#pragma once
// Statements on the table library_dirs. Stateless; blocking; one statement
// per operation on any executor (in practice the pool); errors are the
// database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/library/library_dir.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

struct LibraryDirRepository {
  using LibraryDir = entity::library::LibraryDir;
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Paths of the library's active folders, in the database's order.
  static DbResult<std::vector<std::string>> find_active_paths(platform::db::Executor ex, std::int64_t library_id);
  // Inserts a folder with a new UUID; when the library has the path already,
  // returns the stored row unchanged.
  static DbResult<LibraryDir> insert_library_dir(platform::db::Executor ex,
                                                 const entity::library::LibraryDirCreate& dir);
  // The folder of that exact path (case and trailing separators count).
  static DbResult<std::optional<LibraryDir>> find_by_library_and_path(platform::db::Executor ex,
                                                                      std::int64_t library_id,
                                                                      std::string_view path);
  // Active folders by path (byte order), with their stored counts.
  static DbResult<std::vector<LibraryDir>> find_active(platform::db::Executor ex, std::int64_t library_id);
  // Status "error" with the message; counts and scan time stay.
  static DbResult<void> mark_scan_error(platform::db::Executor ex, std::string_view id, std::string_view error);
  // Stores a scan's outcome and stamps last_scan_at.
  static DbResult<void> update_scan_result(platform::db::Executor ex, std::string_view id,
                                           std::int64_t total_files, std::int64_t total_size,
                                           std::string_view scan_status,
                                           const std::optional<std::string>& scan_error);
  // The latest last_scan_at of the library's folders; none without one.
  // A stored value that is not a date-time fails.
  static DbResult<std::optional<entity::library::Timestamp>> find_last_scan_at(platform::db::Executor ex,
                                                                              std::int64_t library_id);
  // Every distinct folder path of every library.
  static DbResult<std::vector<std::string>> all_paths(platform::db::Executor ex);
  // Every distinct active folder path of every library.
  static DbResult<std::vector<std::string>> all_active_paths(platform::db::Executor ex);
  // The library's folders, newest first, with live file counts and sizes.
  static DbResult<std::vector<LibraryDir>> find_all_by_library_id(platform::db::Executor ex,
                                                                  std::int64_t library_id);
  // Deletes the folder; its files and tracks go by cascade. No row is no error.
  static DbResult<void> delete_by_id(platform::db::Executor ex, std::string_view id);
};

platform::db::DbResult<entity::library::LibraryDir> library_dir_from_row(const platform::db::Row& row);

}  // namespace kal::repository::library
