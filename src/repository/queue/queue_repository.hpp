#pragma once
// Reads of the play queue tables. Stateless; blocking; runs on any executor
// (the pool, a held connection or a transaction); errors are the database
// layer's.
#include <cstdint>
#include <vector>

#include "entity/queue/queue_track.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::queue {

struct QueueRepository {
  // The entries of one profile in ascending position. Each is completed from
  // the tag cache entry of its path: an empty or 'Inconnu' title and a
  // missing artist, duration or cover take the cache's values.
  static platform::db::DbResult<std::vector<entity::queue::QueueTrack>> tracks(platform::db::Executor ex,
                                                                               std::int64_t profil_id);
};

// One result row read by column name; a missing column or a value that does
// not fit its field fails.
platform::db::DbResult<entity::queue::QueueTrack> queue_track_from_row(const platform::db::Row& row);

}  // namespace kal::repository::queue
