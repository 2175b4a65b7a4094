#pragma once
// The migration runner: applies embedded SQL migrations in ascending version
// order, each in its own write transaction, and records them in the
// migration table.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.hpp"
#include "platform/db/error.hpp"

namespace kal::platform::db {

// Bookkeeping table of applied migrations.
inline constexpr std::string_view migration_table = "_kal_migrations";

// A migration as embedded in the program.
struct MigrationSource {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;
};

using Checksum = std::array<std::uint8_t, 48>;  // SHA-384 of the SQL text

struct Migration {
  std::int64_t version;
  std::string description;
  std::string_view sql;
  Checksum checksum;
};

Checksum checksum_of(std::string_view sql);

class Migrator {
 public:
  // Takes the list in any order; it is sorted by version.
  explicit Migrator(std::span<const MigrationSource> sources);

  const std::vector<Migration>& migrations() const noexcept { return migrations_; }
  // The highest version of the list, 0 for an empty list.
  std::int64_t newest_version() const noexcept;

  // On one connection held for the whole run:
  // 1. creates the migration table when missing;
  // 2. fails (Dirty) when a row is marked unsuccessful, with the lowest such version;
  // 3. fails (VersionMissing) when an applied version is not in the list, with the lowest one;
  // 4. walks the list: an applied migration with another checksum fails (VersionMismatch);
  //    a missing one runs in a write transaction together with its row (execution
  //    time -1), then its execution time is set in nanoseconds. A failing script
  //    is rolled back and fails (Execute) with SQLite's error.
  // Earlier migrations stay applied after a failure. Blocking.
  DbResult<void> run(Connection& conn) const;

 private:
  std::vector<Migration> migrations_;
};

}  // namespace kal::platform::db
