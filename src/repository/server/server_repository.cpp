#include "repository/server/server_repository.hpp"

#include <array>
#include <string_view>

#include "platform/db/query.hpp"

namespace kal::repository::server {

namespace db = platform::db;

namespace {

constexpr std::array<std::string_view, 4> purge_sql = {
    "DELETE FROM queue_tracks WHERE path = ?",
    "DELETE FROM track_liked WHERE path = ?",
    "DELETE FROM offline_tracks WHERE path = ?",
    "DELETE FROM library_cache WHERE path = ?",
};

}  // namespace

db::DbResult<void> ServerRepository::purge_paths(db::Executor ex, std::span<const std::string> paths) {
  for (const std::string& path : paths) {
    for (std::string_view sql : purge_sql) {
      if (auto r = db::Query(sql).bind(path).execute(ex); !r) return db::fail(std::move(r.error()));
    }
  }
  return {};
}

}  // namespace kal::repository::server
