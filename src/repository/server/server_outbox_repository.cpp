/*
 * Reads and deletes queued feedback in server_outbox, one bound statement at a time, on the
 * executor the caller passes in. find_by_server yields whole rows, pending_marks only song ids,
 * and the other two work on a single row id. Nothing here adds rows.
 */
#include "repository/server/server_outbox_repository.hpp"

#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::server {

namespace db = platform::db;

namespace {

constexpr std::string_view outbox_find_sql =
    "SELECT id, action, song_id, value FROM server_outbox WHERE server_id = ? ORDER BY id";
constexpr std::string_view outbox_exists_sql = "SELECT EXISTS (SELECT 1 FROM server_outbox WHERE id = ?)";
constexpr std::string_view outbox_delete_sql = "DELETE FROM server_outbox WHERE id = ?";
// DISTINCT folds several rows for one song into one: star and unstar for song 7 plus a rating for
// song 9 give two ids. There is no ORDER BY, so callers can't rely on their order.
constexpr std::string_view outbox_marks_sql =
    "SELECT DISTINCT song_id FROM server_outbox WHERE server_id = ? AND action IN ('star', 'unstar', 'rating')";

}  // namespace

db::DbResult<std::vector<OutboxRow>> ServerOutboxRepository::find_by_server(db::Executor ex,
                                                                           std::int64_t server_id) {
  return db::Query(outbox_find_sql).bind(server_id).fetch_all<OutboxRow>(ex, [](const db::Row& row) -> db::DbResult<OutboxRow> {
    OutboxRow out;
    db::RowReader r(row);
    r("id", out.id)("action", out.action)("song_id", out.song_id)("value", out.value);
    if (!r) return db::fail(r.error());
    return out;
  });
}

db::DbResult<bool> ServerOutboxRepository::exists(db::Executor ex, std::int64_t id) {
  // SELECT EXISTS yields one row holding 0 or 1 even for an unknown id, so fetch_one fits and
  // absence is a false answer, not an error.
  auto found = db::Query(outbox_exists_sql).bind(id).fetch_one<std::int64_t>(ex);
  if (!found) return db::fail(std::move(found.error()));
  return *found != 0;
}

db::DbResult<void> ServerOutboxRepository::delete_by_id(db::Executor ex, std::int64_t id) {
  return db::Query(outbox_delete_sql).bind(id).run(ex);
}

db::DbResult<std::vector<std::string>> ServerOutboxRepository::pending_marks(db::Executor ex,
                                                                            std::int64_t server_id) {
  return db::Query(outbox_marks_sql).bind(server_id).fetch_all<std::string>(ex);
}

}  // namespace kal::repository::server
