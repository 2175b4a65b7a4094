#pragma once
// Key/value rows of the settings table. Stateless: every read goes to the
// database. Each operation is one statement, blocking, on any executor (the
// pool, a held connection or a transaction); errors are the database layer's.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::settings {

struct SettingsRepository {
  // The value, or nothing when the key has no row. A NULL value reads as "".
  static platform::db::DbResult<std::optional<std::string>> get(platform::db::Executor ex,
                                                                std::string_view key);
  // Inserts the row or replaces its value.
  static platform::db::DbResult<void> set(platform::db::Executor ex, std::string_view key,
                                          std::string_view value);
  // Every (key, value) pair in ascending key order.
  static platform::db::DbResult<std::vector<std::pair<std::string, std::string>>> get_all(
      platform::db::Executor ex);
};

}  // namespace kal::repository::settings
