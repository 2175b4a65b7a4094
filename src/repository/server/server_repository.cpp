#include "repository/server/server_repository.hpp"

#include <array>
#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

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

db::DbResult<std::optional<entity::server::ServerView>> ServerRepository::find_one(db::Executor ex,
                                                                                   std::int64_t id) {
  return db::Query("SELECT id, name, enabled FROM media_servers WHERE id = ?")
      .bind(id)
      .fetch_optional<entity::server::ServerView>(
          ex, [](const db::Row& row) -> db::DbResult<entity::server::ServerView> {
            entity::server::ServerView view;
            db::RowReader r(row);
            r("id", view.id)("name", view.name)("enabled", view.enabled);
            if (!r) return db::fail(r.error());
            return view;
          });
}

}  // namespace kal::repository::server
