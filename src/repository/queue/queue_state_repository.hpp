#pragma once
// The play queue state of each profile: current entry, shuffle and repeat.
// Stateless; blocking; errors are the database layer's.
#include <cstdint>
#include <string>

#include "entity/queue/queue_track.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/db/pool.hpp"

namespace kal::repository::queue {

struct QueueStateRepository {
  // The profile's state and entries, read in one snapshot. A profile that
  // exists without a state row has the defaults (nothing is written); one
  // that does not exist is the row-not-found error.
  static platform::db::DbResult<entity::queue::QueueStateView> get_queue(platform::db::Pool& pool,
                                                                         std::int64_t profil_id);

  // The state row of an existing profile, created with the defaults when it
  // is missing; a profile that does not exist gets none (and no error).
  static platform::db::DbResult<void> ensure_row(platform::db::Executor ex, std::int64_t profil_id);

  // No current entry, no entries; shuffle and repeat stay. Run it inside a
  // transaction to make it all or nothing.
  static platform::db::DbResult<void> clear_queue(platform::db::Executor ex, std::int64_t profil_id);

  static platform::db::DbResult<void> set_current_index(platform::db::Executor ex, std::int64_t profil_id,
                                                        std::int32_t index);
  static platform::db::DbResult<void> set_repeat_mode(platform::db::Executor ex, std::int64_t profil_id,
                                                      const std::string& mode);
  static platform::db::DbResult<void> set_shuffled(platform::db::Executor ex, std::int64_t profil_id,
                                                   bool shuffled);
};

}  // namespace kal::repository::queue
