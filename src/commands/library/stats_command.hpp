#pragma once
// Body of get_library_stats. Blocking (ten statements on the pool, four at
// once on the blocking pool's threads, without a common transaction).
#include <cstdint>

#include "mapper/library/library_stats.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The statistics of one library, counted from its live rows. Only the totals
// can fail the call ("stats: " + database error); any other failed count is
// 0 and any other failed list empty. An unknown library gives zeros.
Result<mapper::library::LibraryStats> get_library_stats(const state::AppState& state, std::int64_t library_id);

}  // namespace kal::commands::library
