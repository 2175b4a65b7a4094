#include "repository/server/offline_track_repository.hpp"

#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::server {

namespace db = platform::db;

namespace {

constexpr std::string_view find_all_sql =
    "SELECT path, server_id, file IS NOT NULL AS ready, size FROM offline_tracks ORDER BY added_at";
constexpr std::string_view pending_sql =
    "SELECT path FROM offline_tracks WHERE file IS NULL ORDER BY added_at";
constexpr std::string_view insert_sql =
    "INSERT OR IGNORE INTO offline_tracks (path, server_id) VALUES (?, ?)";
constexpr std::string_view remove_sql = "DELETE FROM offline_tracks WHERE path = ? RETURNING server_id, file";
constexpr std::string_view file_sql = "SELECT file FROM offline_tracks WHERE path = ? AND file IS NOT NULL";
constexpr std::string_view set_file_sql = "UPDATE offline_tracks SET file = ?, size = ? WHERE path = ?";

}  // namespace

db::DbResult<entity::server::OfflineItem> offline_item_from_row(const db::Row& row) {
  entity::server::OfflineItem item;
  db::RowReader r(row);
  r("path", item.path)("server_id", item.server_id)("ready", item.ready)("size", item.size);
  if (!r) return db::fail(r.error());
  return item;
}

db::DbResult<std::vector<entity::server::OfflineItem>> OfflineTrackRepository::find_all(db::Executor ex) {
  return db::Query(find_all_sql).fetch_all<entity::server::OfflineItem>(ex, offline_item_from_row);
}

db::DbResult<std::optional<std::string>> OfflineTrackRepository::file_of(db::Executor ex, std::string_view path) {
  return db::Query(file_sql).bind(path).fetch_optional<std::string>(ex);
}

db::DbResult<std::vector<std::string>> OfflineTrackRepository::pending_paths(db::Executor ex) {
  return db::Query(pending_sql).fetch_all<std::string>(ex);
}

db::DbResult<bool> OfflineTrackRepository::insert(db::Executor ex, std::string_view path,
                                                  std::int64_t server_id) {
  auto done = db::Query(insert_sql).bind(path).bind(server_id).execute(ex);
  if (!done) return db::fail(std::move(done.error()));
  return done->rows_affected == 1;
}

db::DbResult<std::optional<RemovedOffline>> OfflineTrackRepository::remove(db::Executor ex,
                                                                           std::string_view path) {
  // Every returned row is read: the statement runs to its end.
  auto rows = db::Query(remove_sql)
                  .bind(path)
                  .fetch_all<RemovedOffline>(ex, [](const db::Row& row) -> db::DbResult<RemovedOffline> {
                    RemovedOffline removed;
                    db::RowReader r(row);
                    r("server_id", removed.server_id)("file", removed.file);
                    if (!r) return db::fail(r.error());
                    return removed;
                  });
  if (!rows) return db::fail(std::move(rows.error()));
  if (rows->empty()) return std::optional<RemovedOffline>();
  return std::optional<RemovedOffline>(std::move(rows->front()));
}

db::DbResult<void> OfflineTrackRepository::set_file(db::Executor ex, std::string_view path,
                                                    std::string_view file, std::int64_t size) {
  return db::Query(set_file_sql).bind(file).bind(size).bind(path).run(ex);
}

}  // namespace kal::repository::server
