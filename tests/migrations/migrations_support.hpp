#pragma once
// Databases made by the embedded migrations, on real files.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "migrations/migrations.hpp"
#include "platform/db/migrate.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/query.hpp"
#include "state/app_state.hpp"

namespace kal::test {

inline std::string url_of(const std::filesystem::path& file) {
  return "sqlite:" + file.string() + "?mode=rwc";
}

// The embedded migrations older than `version`.
inline std::span<const platform::db::MigrationSource> migrations_before(std::int64_t version) {
  const auto all = migrations::embedded();
  std::size_t n = 0;
  while (n < all.size() && all[n].version < version) ++n;
  return all.first(n);
}

// The program's opening of `file` (pool, backup, migrations, start-up
// indexes, consolidation) with the given migrations.
inline std::shared_ptr<platform::db::Pool> open_program_database(
    const std::filesystem::path& file,
    std::span<const platform::db::MigrationSource> list = migrations::embedded()) {
  const platform::db::Migrator migrator(list);
  auto pool = state::open_database(url_of(file), migrator);
  if (!pool) throw std::runtime_error(pool.error().text());
  return *pool;
}

inline void exec(platform::db::Executor ex, std::string_view script) {
  auto r = ex.run([&](platform::db::Connection& conn) { return conn.execute_script(script); });
  if (!r) throw std::runtime_error(r.error().text() + " in: " + std::string(script));
}

// The one value of a one-column query, as text; "NULL" for NULL or no row.
inline std::string text_of(platform::db::Executor ex, std::string_view sql) {
  const std::string wrapped = "SELECT CAST((" + std::string(sql) + ") AS TEXT)";
  auto v = platform::db::Query(wrapped).fetch_one<std::optional<std::string>>(ex);
  if (!v) throw std::runtime_error(v.error().text() + " in: " + std::string(sql));
  return v->value_or("NULL");
}

// "ok" and no foreign-key violation, or what SQLite reported.
inline std::string database_checks(platform::db::Executor ex) {
  const std::string integrity =
      text_of(ex, "SELECT group_concat(integrity_check, '; ') FROM pragma_integrity_check");
  const std::string keys = text_of(
      ex,
      "SELECT count(*) || ' violation(s): ' || coalesce(group_concat(\"table\" || '->' || parent, ', '), '') "
      "FROM pragma_foreign_key_check");
  return integrity + " / " + keys;
}
inline constexpr std::string_view healthy = "ok / 0 violation(s): ";

}  // namespace kal::test
