#pragma once
// Statements on the table library_files. Stateless; blocking; one statement
// per operation on any executor. The writes (insert_library_file,
// mark_as_indexed, delete_by_id) are meant for the caller's connection or
// transaction, the reads for the pool. Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "entity/library/library_file.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/db/query.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

// An indexed file's row id and modification-time text, by path.
struct IndexedFile {
  std::string id;
  std::optional<std::string> modified_at;

  bool operator==(const IndexedFile&) const = default;
};

// (id, path) of a file row.
using FileIdPath = std::pair<std::string, std::string>;

struct LibraryFilesRepository {
  using LibraryFile = entity::library::LibraryFile;
  using FileFingerprint = entity::library::FileFingerprint;
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The id of a row of that exact path in any library (the first found).
  static DbResult<std::optional<std::string>> find_id_by_path(platform::db::Executor ex, std::string_view path);
  // The library's "indexed" rows by path; "pending" rows are left out.
  static DbResult<std::unordered_map<std::string, IndexedFile>> indexed_by_path(platform::db::Executor ex,
                                                                                std::int64_t library_id);
  // Inserts a file row with a new UUID; when the library has the path
  // already, returns the stored row unchanged (size, status and times
  // included), so the caller can compare it with what it read.
  static DbResult<LibraryFile> insert_library_file(platform::db::Executor ex,
                                                   const entity::library::LibraryFileCreate& file);
  // A new row for a path the library does not have, stored as
  // insert_library_file then mark_as_indexed leave it: status "indexed",
  // updated_at = CURRENT_TIMESTAMP (the given updated_at is not used). One
  // statement; nothing happens when the path is there already. Gives the id.
  static DbResult<std::string> insert_indexed_file(platform::db::Executor ex,
                                                   const entity::library::LibraryFileCreate& file);
  static DbResult<std::optional<LibraryFile>> find_by_library_and_path(platform::db::Executor ex,
                                                                       std::int64_t library_id,
                                                                       std::string_view path);
  // The row of that path in any library (the first found).
  static DbResult<std::optional<LibraryFile>> find_by_path_any(platform::db::Executor ex, std::string_view path);
  // Status "indexed", the new modification-time text (none stores NULL), and
  // updated_at. Also stores the size read now, so a file rewritten in place
  // gets its new size, and the folder of the reading; a none keeps the
  // stored size or folder.
  static DbResult<void> mark_as_indexed(platform::db::Executor ex, std::string_view id,
                                        const std::optional<std::string>& modified_at,
                                        std::optional<std::int64_t> size = std::nullopt,
                                        const std::optional<std::string>& library_dir_id = std::nullopt);
  // The library's rows whose path begins with `prefix`, ASCII letters
  // compared without regard to case; "%", "_" and "\" in the prefix are
  // matched literally.
  static DbResult<std::vector<FileIdPath>> find_remote_by_library(platform::db::Executor ex,
                                                                  std::int64_t library_id,
                                                                  std::string_view prefix);
  // Deletes the row; its track goes by cascade, the cache entry stays.
  static DbResult<void> delete_by_id(platform::db::Executor ex, std::string_view id);
  // The stored extension of the first row of that path; none when no row or NULL.
  static DbResult<std::optional<std::string>> find_extension_by_path(platform::db::Executor ex,
                                                                     std::string_view path);
  // The stored extension of that path in the libraries of media-server
  // account `server_id` (read through the (library_id, path) key); none
  // when no row or NULL.
  static DbResult<std::optional<std::string>> find_extension_by_server_path(platform::db::Executor ex,
                                                                            std::int64_t server_id,
                                                                            std::string_view path);
  // The file paths of a remote library; nothing for a local one.
  static DbResult<std::vector<std::string>> find_remote_paths_by_library(platform::db::Executor ex,
                                                                        std::int64_t library_id);
  // Every row of the library, whatever its status.
  static DbResult<std::vector<FileIdPath>> find_paths_by_library(platform::db::Executor ex,
                                                                 std::int64_t library_id);
  // The paths of the same rows, each given to `on_path` as a view valid for
  // the call only: nothing is copied, and only an index is read.
  static DbResult<void> for_each_path(platform::db::Executor ex, std::int64_t library_id,
                                      platform::db::FunctionRef<void(std::string_view)> on_path);
  // What the search for moved files knows of the library's indexed rows.
  static DbResult<std::vector<FileFingerprint>> find_fingerprints(platform::db::Executor ex,
                                                                  std::int64_t library_id);
};

platform::db::DbResult<entity::library::LibraryFile> library_file_from_row(const platform::db::Row& row);
platform::db::DbResult<entity::library::FileFingerprint> file_fingerprint_from_row(const platform::db::Row& row);

// An indexed file's row id, modification-time text and stored size, by path.
struct IndexedFileSize {
  std::string id;
  std::optional<std::string> modified_at;
  std::int64_t size = 0;

  bool operator==(const IndexedFileSize&) const = default;
};

// indexed_by_path with the stored size of each row.
platform::db::DbResult<std::unordered_map<std::string, IndexedFileSize>> indexed_with_size_by_path(
    platform::db::Executor ex, std::int64_t library_id);

}  // namespace kal::repository::library
