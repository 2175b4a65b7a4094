#pragma once
// The one read of the library tag audit: the cached tags of every available
// file of a library. Stateless; blocking; errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::library {

// One available file with its cache row.
struct AuditRow {
  std::string path;
  std::optional<std::string> extension;  // lower case; "" when the column is NULL
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::int64_t> track_number;
  std::optional<std::int64_t> disc_number;
  std::optional<double> duration;  // seconds
  std::optional<std::string> thumbnail_path;
};

struct LibraryAuditRepository {
  // The library's files marked available that have a cache row (the file's
  // own cache_id, else its track's), in the database's order (no ORDER BY);
  // one statement.
  static platform::db::DbResult<std::vector<AuditRow>> scan(platform::db::Executor ex,
                                                            std::int64_t library_id);
};

}  // namespace kal::repository::library
