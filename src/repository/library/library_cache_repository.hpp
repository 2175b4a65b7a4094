#pragma once
// Statements on the table library_cache. Stateless; blocking; one statement
// per operation on any executor (the upsert and the thumbnail rewrite on the
// caller's connection or transaction in practice). Never deletes an entry.
// Errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "entity/library/library_cache.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

// (duration in seconds, bit rate) of a cache entry, each none when NULL.
using DurationBitrate = std::pair<std::optional<double>, std::optional<std::int64_t>>;

struct LibraryCacheRepository {
  using LibraryCache = entity::library::LibraryCache;
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Creates the path's entry, or keeps its id and replaces every other
  // column (a none clears the stored value); last_scanned_at becomes now.
  static DbResult<LibraryCache> upsert_library_cache(platform::db::Executor ex,
                                                     const entity::library::LibraryCacheCreate& entry);
  // The same with the artist credit's search keys given: kal_lower and
  // kal_fold of entry.artist (none when it is none).
  static DbResult<LibraryCache> upsert_library_cache(platform::db::Executor ex,
                                                     const entity::library::LibraryCacheCreate& entry,
                                                     const std::optional<std::string>& artist_lower,
                                                     const std::optional<std::string>& artist_folded);
  // The same for a path whose entry most likely exists: only the columns
  // that change are rewritten, since rewriting one to its own value still
  // rewrites its indexes and fires its triggers.
  static DbResult<LibraryCache> refresh_library_cache(platform::db::Executor ex,
                                                      const entity::library::LibraryCacheCreate& entry);
  // Every entry with the old thumbnail path gets the new one.
  static DbResult<void> update_thumbnail_path(platform::db::Executor ex, std::string_view new_path,
                                              std::string_view old_path);
  static DbResult<std::optional<LibraryCache>> find_by_path(platform::db::Executor ex, std::string_view path);
  static DbResult<std::optional<std::int64_t>> get_library_cache_id_by_path(platform::db::Executor ex,
                                                                           std::string_view path);
  static DbResult<std::optional<DurationBitrate>> find_duration_and_bitrate(platform::db::Executor ex,
                                                                           std::string_view path);
};

platform::db::DbResult<entity::library::LibraryCache> library_cache_from_row(const platform::db::Row& row);

}  // namespace kal::repository::library
