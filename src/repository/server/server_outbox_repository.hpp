#pragma once
// The feedback kept for media servers that could not be reached
// (server_outbox). Stateless; blocking; one statement per call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::server {

struct OutboxRow {
  std::int64_t id = 0;
  std::string action;
  std::string song_id;
  std::optional<std::int64_t> value;
};

struct ServerOutboxRepository {
  // Every row of the account, by id.
  static platform::db::DbResult<std::vector<OutboxRow>> find_by_server(platform::db::Executor ex,
                                                                      std::int64_t server_id);
  // Whether the row of that id is still there.
  static platform::db::DbResult<bool> exists(platform::db::Executor ex, std::int64_t id);
  static platform::db::DbResult<void> delete_by_id(platform::db::Executor ex, std::int64_t id);
  // The song ids of the account's pending star, unstar and rating rows.
  static platform::db::DbResult<std::vector<std::string>> pending_marks(platform::db::Executor ex,
                                                                       std::int64_t server_id);
};

}  // namespace kal::repository::server
