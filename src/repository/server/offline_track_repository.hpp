#pragma once
// The offline tracks of media servers: one row per remote track path, its
// file and size set once the download is done. Stateless; blocking; runs on
// any executor, one statement each; errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/server/offline_item.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::server {

// What a deleted row held.
struct RemovedOffline {
  std::int64_t server_id = 0;
  std::optional<std::string> file;  // none while the track was pending
};

struct OfflineTrackRepository {
  // Every offline track of every account, oldest first; `ready` once its
  // file is downloaded.
  static platform::db::DbResult<std::vector<entity::server::OfflineItem>> find_all(platform::db::Executor ex);
  // The paths still waiting for their download, oldest first.
  static platform::db::DbResult<std::vector<std::string>> pending_paths(platform::db::Executor ex);
  // Marks `path` of account `server_id` pending; a path already there keeps
  // its row unchanged. True when a row was added.
  static platform::db::DbResult<bool> insert(platform::db::Executor ex, std::string_view path,
                                             std::int64_t server_id);
  // Deletes the row of `path`; none when there was no such row.
  static platform::db::DbResult<std::optional<RemovedOffline>> remove(platform::db::Executor ex,
                                                                      std::string_view path);
  // The file of the row of `path` once its copy is made; none while it is
  // pending or without a row.
  static platform::db::DbResult<std::optional<std::string>> file_of(platform::db::Executor ex,
                                                                    std::string_view path);
  // The downloaded copy of `path`: its file and size in bytes.
  static platform::db::DbResult<void> set_file(platform::db::Executor ex, std::string_view path,
                                               std::string_view file, std::int64_t size);
};

// One result row read by column name; a missing column or a value that does
// not fit its field fails.
platform::db::DbResult<entity::server::OfflineItem> offline_item_from_row(const platform::db::Row& row);

}  // namespace kal::repository::server
