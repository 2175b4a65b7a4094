#pragma once
// Indexes checked at every start, after the migrations.
#include <span>
#include <string_view>

#include "platform/db/pool.hpp"

namespace kal::state {

// The statements, in the order they run.
std::span<const std::string_view> startup_index_statements() noexcept;

// Runs each statement on the pool; a failure logs "Index creation warning: …"
// and the next one runs. Blocking.
void create_startup_indexes(platform::db::Pool& pool);

}  // namespace kal::state
