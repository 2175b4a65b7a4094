/*
 * Accepts the pool, leaves it untouched and reports success.
 */
#include "state/album_consolidation.hpp"

namespace kal::state {

Result<void> consolidate_albums(platform::db::Pool& pool) {
  (void)pool;
  return {};
}

}  // namespace kal::state
