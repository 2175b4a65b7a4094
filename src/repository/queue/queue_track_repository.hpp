#pragma once
// The entries of the play queues. Stateless; blocking; runs on any executor
// (the pool, a held connection or a transaction); errors are the database
// layer's.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "entity/queue/queue_track.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/db/pool.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::queue {

struct QueueTrackRepository {
  // The entries of one profile in ascending position. Each is completed from
  // the tag cache entry of its path: an empty or 'Inconnu' title and a
  // missing artist, duration or cover take the cache's values.
  static platform::db::DbResult<std::vector<entity::queue::QueueTrack>> get_queue_tracks_by_profile_id(
      platform::db::Executor ex, std::int64_t profil_id);

  // The profile's entries replaced by `tracks` (stored under `profil_id`,
  // whatever theirs). Run it inside a transaction to make it all or nothing.
  static platform::db::DbResult<void> replace_all(platform::db::Executor ex, std::int64_t profil_id,
                                                  std::span<const entity::queue::QueueTrack> tracks);

  // One entry stored under `profil_id`.
  static platform::db::DbResult<void> add_track(platform::db::Executor ex, std::int64_t profil_id,
                                                const entity::queue::QueueTrack& track);

  static platform::db::DbResult<void> remove_track(platform::db::Executor ex, std::int64_t profil_id,
                                                   std::string_view queue_id);

  // Title, artist, duration and cover of each entry written where the same
  // entry (queue id, profile and path) is still stored; nothing else moves.
  // In one transaction.
  static platform::db::DbResult<void> update_details(platform::db::Pool& pool, std::int64_t profil_id,
                                                     std::span<const entity::queue::QueueTrack> tracks);
};

// One result row read by column name; a missing column or a value that does
// not fit its field fails.
platform::db::DbResult<entity::queue::QueueTrack> queue_track_from_row(const platform::db::Row& row);

}  // namespace kal::repository::queue
