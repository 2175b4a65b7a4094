/*
 * Brings a database up to the program's list of migrations and refuses one whose recorded history
 * does not fit that list. The constructor hashes and sorts the migrations; run() then checks the
 * history table for unsuccessful and unknown versions before it changes any schema. After that it
 * walks the list in ascending order, compares the checksum of each applied migration and runs each
 * new one in its own write transaction. A failure therefore leaves the migrations committed before
 * it in place.
 */
#include "platform/db/migrate.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"

namespace kal::platform::db {
namespace {

// Replaces each "{table}" marker with the history table's name and copies all other characters one
// by one.
std::string table_sql(std::string_view text) {
  std::string out;
  const std::string_view marker = "{table}";
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, marker.size()) == marker) {
      out += migration_table;
      i += marker.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

const std::string& create_table_sql() {
  static const std::string sql = table_sql(
      "CREATE TABLE IF NOT EXISTS {table} (\n"
      "    version BIGINT PRIMARY KEY,\n"
      "    description TEXT NOT NULL,\n"
      "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "    success BOOLEAN NOT NULL,\n"
      "    checksum BLOB NOT NULL,\n"
      "    execution_time BIGINT NOT NULL\n"
      ")");
  return sql;
}

struct Applied {
  std::int64_t version;
  Blob checksum;
};

}  // namespace

// SHA-384 over the exact bytes, so even a changed blank or comment in a migration counts as a
// difference. The digest takes 48 bytes, which Checksum must have room for.
Checksum checksum_of(std::string_view sql) {
  Checksum out{};
  unsigned int size = 0;
  EVP_Digest(sql.data(), sql.size(), out.data(), &size, EVP_sha384(), nullptr);
  return out;
}

Migrator::Migrator(std::span<const MigrationSource> sources) {
  migrations_.reserve(sources.size());
  for (const MigrationSource& s : sources) {
    migrations_.push_back(Migration{s.version, std::string(s.description), s.sql, checksum_of(s.sql)});
  }
  // The order carries three things: newest_version() reads the last element, run() searches by
  // bisection, and migrations are applied from the lowest version up.
  std::sort(migrations_.begin(), migrations_.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });
}

std::int64_t Migrator::newest_version() const noexcept {
  return migrations_.empty() ? 0 : migrations_.back().version;
}

// Can be repeated: the table is created only if missing, and applied versions are skipped once
// their checksum matches. Stops at the first error.
DbResult<void> Migrator::run(Connection& conn) const {
  if (auto r = conn.execute_script(create_table_sql()); !r) return fail(std::move(r.error()));

  static const std::string dirty_sql =
      table_sql("SELECT version FROM {table} WHERE success = false ORDER BY version LIMIT 1");
  auto dirty = Query(dirty_sql).fetch_optional<std::int64_t>(conn);
  if (!dirty) return fail(std::move(dirty.error()));
  // The outer result holds a query error, the inner optional the lowest unsuccessful version, if
  // there is one.
  if (*dirty) {
    return fail(DbError::migration(MigrateKind::Dirty, **dirty,
                                   "migration " + std::to_string(**dirty) + " was left partially applied"));
  }

  static const std::string applied_sql = table_sql("SELECT version, checksum FROM {table} ORDER BY version");
  auto applied = Query(applied_sql).fetch_all<Applied>(conn, [](const Row& row) -> DbResult<Applied> {
    Applied a{};
    RowReader r(row);
    r("version", a.version)("checksum", a.checksum);
    if (!r) return fail(r.error());
    return a;
  });
  if (!applied) return fail(std::move(applied.error()));

  // lower_bound finds the first version not below v, so equality is tested as well: with versions
  // 1 and 3, a search for 2 lands on 3 and answers null.
  auto known = [&](std::int64_t v) -> const Migration* {
    auto it = std::lower_bound(migrations_.begin(), migrations_.end(), v,
                               [](const Migration& m, std::int64_t x) { return m.version < x; });
    return it != migrations_.end() && it->version == v ? &*it : nullptr;
  };
  for (const Applied& a : *applied) {
    if (known(a.version) == nullptr) {
      return fail(DbError::migration(
          MigrateKind::VersionMissing, a.version,
          "applied migration " + std::to_string(a.version) + " is not among the migrations of this program"));
    }
  }

  // The row is written with an execution time of -1, because the real one is known only after the
  // commit.
  static const std::string insert_sql = table_sql(
      "INSERT INTO {table} (version, description, success, checksum, execution_time) VALUES (?, ?, TRUE, ?, "
      "-1)");
  static const std::string time_sql = table_sql("UPDATE {table} SET execution_time = ? WHERE version = ?");

  for (const Migration& m : migrations_) {
    // Looked up version by version, not against the highest applied one: with 1 and 3 applied and
    // 1, 2, 3 listed, 2 is still run.
    auto it = std::find_if(applied->begin(), applied->end(),
                           [&](const Applied& a) { return a.version == m.version; });
    if (it != applied->end()) {
      // The form with both ends also compares lengths, so a stored checksum of another size is a
      // mismatch and is not read past its end.
      if (!std::equal(it->checksum.begin(), it->checksum.end(), m.checksum.begin(), m.checksum.end())) {
        return fail(DbError::migration(MigrateKind::VersionMismatch, m.version,
                                       "applied migration " + std::to_string(m.version) +
                                           " differs from the migration of this program (checksum)"));
      }
      continue;
    }

    const auto start = std::chrono::steady_clock::now();
    // The script and the history row below run on `conn` while this transaction is open on it, so
    // the schema change and its record are committed together.
    auto tx = Transaction::begin_write(conn);
    if (!tx) return fail(std::move(tx.error()));
    if (auto r = conn.execute_script(m.sql); !r) {
      (void)tx->rollback();
      // SQLite's code is passed on beside the new text, so is_busy() and is_constraint() still
      // work on the migration error.
      return fail(DbError::migration(
          MigrateKind::Execute, m.version,
          "while applying migration " + std::to_string(m.version) + ": " + r.error().text(), r.error().code));
    }
    auto row = Query(insert_sql)
                   .bind(m.version)
                   .bind(m.description)
                   .bind(std::span<const std::uint8_t>(m.checksum))
                   .execute(conn);
    if (!row) {
      return fail(DbError::migration(
          MigrateKind::Execute, m.version,
          "while recording migration " + std::to_string(m.version) + ": " + row.error().text(),
          row.error().code));
    }
    if (auto c = tx->commit(); !c) {
      return fail(DbError::migration(
          MigrateKind::Execute, m.version,
          "while committing migration " + std::to_string(m.version) + ": " + c.error().text(),
          c.error().code));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // Runs after the commit, so the time includes it. If this update fails, run() reports an error
    // although the migration stays applied; its row keeps -1, and the next run skips it.
    if (auto r = Query(time_sql).bind(static_cast<std::int64_t>(elapsed)).bind(m.version).execute(conn); !r) {
      return fail(std::move(r.error()));
    }
  }
  return {};
}

}  // namespace kal::platform::db
