#pragma once
// The album regrouping run at every start, after the indexes.
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::state {

// Placeholder until the library maintenance service exists: does nothing and
// succeeds. The start-up calls it at its place in the opening sequence.
Result<void> consolidate_albums(platform::db::Pool& pool);

}  // namespace kal::state
