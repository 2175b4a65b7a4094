/*
 * Stores settings as text pairs in the settings table, one statement per call on the caller's
 * executor. Reading an unknown key gives an empty optional, not an error.
 */
#include "repository/settings/settings_repository.hpp"

#include "platform/db/query.hpp"

namespace kal::repository::settings {
namespace db = platform::db;

namespace {

constexpr std::string_view get_sql = "SELECT value FROM settings WHERE key = ? LIMIT 1";
// Relies on key being unique. Setting "a" to "1" and then to "2" leaves one row holding "2", so
// callers need no separate insert and update.
constexpr std::string_view set_sql =
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view get_all_sql = "SELECT key, value FROM settings ORDER BY key";

}  // namespace

db::DbResult<std::optional<std::string>> SettingsRepository::get(db::Executor ex, std::string_view key) {
  return db::Query(get_sql).bind(key).fetch_optional<std::string>(ex);
}

db::DbResult<void> SettingsRepository::set(db::Executor ex, std::string_view key, std::string_view value) {
  return db::Query(set_sql).bind(key).bind(value).run(ex);
}

db::DbResult<std::vector<std::pair<std::string, std::string>>> SettingsRepository::get_all(db::Executor ex) {
  using Pair = std::pair<std::string, std::string>;
  // Columns are read by name into the pair, and the first row that fails to read turns the call
  // into an error.
  return db::Query(get_all_sql).fetch_all<Pair>(ex, [](const db::Row& row) -> db::DbResult<Pair> {
    Pair p;
    db::RowReader r(row);
    r("key", p.first)("value", p.second);
    if (!r) return db::fail(r.error());
    return p;
  });
}

}  // namespace kal::repository::settings
