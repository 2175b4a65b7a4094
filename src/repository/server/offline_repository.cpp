#include "repository/server/offline_repository.hpp"

#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::server {

namespace db = platform::db;

namespace {

constexpr std::string_view list_sql =
    "SELECT path, server_id, file IS NOT NULL AS ready, size FROM offline_tracks ORDER BY added_at";

}  // namespace

db::DbResult<entity::server::OfflineItem> offline_item_from_row(const db::Row& row) {
  entity::server::OfflineItem item;
  db::RowReader r(row);
  r("path", item.path)("server_id", item.server_id)("ready", item.ready)("size", item.size);
  if (!r) return db::fail(r.error());
  return item;
}

db::DbResult<std::vector<entity::server::OfflineItem>> OfflineRepository::list(db::Executor ex) {
  return db::Query(list_sql).fetch_all<entity::server::OfflineItem>(ex, offline_item_from_row);
}

}  // namespace kal::repository::server
