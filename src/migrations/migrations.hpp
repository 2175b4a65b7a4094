#pragma once
// The migrations embedded in the program, from src/migrations/*.sql.
#include <span>

#include "platform/db/migrate.hpp"

namespace kal::migrations {

// In ascending version order.
std::span<const platform::db::MigrationSource> embedded() noexcept;

}  // namespace kal::migrations
