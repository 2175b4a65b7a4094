#pragma once
// Reads of the offline tracks of media servers. Stateless; blocking; runs on
// any executor; errors are the database layer's.
#include <vector>

#include "entity/server/offline_item.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::server {

struct OfflineRepository {
  // Every offline track of every account, oldest first; `ready` once its
  // file is downloaded.
  static platform::db::DbResult<std::vector<entity::server::OfflineItem>> list(platform::db::Executor ex);
};

// One result row read by column name; a missing column or a value that does
// not fit its field fails.
platform::db::DbResult<entity::server::OfflineItem> offline_item_from_row(const platform::db::Row& row);

}  // namespace kal::repository::server
