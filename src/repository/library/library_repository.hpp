#pragma once
// Statements on the table library. Stateless; blocking. The single-statement
// operations run on any executor; make_default and delete_library open their
// own write transaction on the pool. Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "entity/library/library.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Pool;
class Row;
}  // namespace kal::platform::db

namespace kal::repository::library {

struct LibraryRepository {
  using Library = entity::library::Library;
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The library with its live artist count and server columns; the row-not-
  // found error when no library has the id.
  static DbResult<Library> find_library_by_id(platform::db::Executor ex, std::int64_t id);
  // The profile's libraries in (position, id) order, without those of a
  // disabled media-server account.
  static DbResult<std::vector<Library>> find_libraries_by_profile_id(platform::db::Executor ex,
                                                                     std::int64_t profil_id);
  // The local libraries (no server id) of every profile in (position, id)
  // order, with their live artist counts.
  static DbResult<std::vector<Library>> find_all(platform::db::Executor ex);
  // Whether find_all lists the library: it exists and has no server id.
  static DbResult<bool> is_local(platform::db::Executor ex, std::int64_t id);
  // The ids of the libraries bound to a media-server account, in the
  // statement's order.
  static DbResult<std::vector<std::int64_t>> find_remote_ids(platform::db::Executor ex);
  // Inserts a library (name as given, untrimmed) and returns the new row
  // without server columns: stored artist counter 0, not the default.
  static DbResult<Library> insert_library(platform::db::Executor ex, std::int64_t profil_id,
                                          std::string_view name, const std::optional<std::string>& description,
                                          std::int32_t position);
  // When the profile has libraries and none is its default, makes its first
  // library by (position, id) the default; otherwise changes nothing.
  static DbResult<void> ensure_default(platform::db::Executor ex, std::int64_t profil_id);
  // Sets the name and updated_at; a missing id changes nothing.
  static DbResult<void> update_library_name(platform::db::Executor ex, std::int64_t id, std::string_view name);
  // Makes the library its profile's only default, all or nothing; a missing
  // id changes nothing.
  static DbResult<void> make_default(platform::db::Pool& pool, std::int64_t id);
  // Detaches the library's playlists and deletes the library (its catalogue
  // rows go by cascade) in one transaction: a failed delete detaches nothing.
  static DbResult<void> delete_library(platform::db::Pool& pool, std::int64_t id);
};

// One result row of a library statement, by column name; server_id and
// server_name are read only when the statement yields them.
platform::db::DbResult<entity::library::Library> library_from_row(const platform::db::Row& row);

}  // namespace kal::repository::library
