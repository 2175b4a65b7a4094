#pragma once
// Errors of the database layer. The SQLite code stays beside the text so that
// callers can branch on busy or constraint errors.
#include <cstdint>
#include <string>

namespace kal::platform::db {

enum class ErrorKind {
  Database,      // reported by SQLite: "error returned from database: (code: N) …"
  RowNotFound,   // "no rows returned by a query that expected to return at least one row"
  ColumnDecode,  // "error occurred while decoding column \"x\": …"
  PoolTimedOut,
  PoolClosed,
  Configuration,  // an unusable database URL
  Io,
  Migrate,
};

enum class MigrateKind {
  None,
  VersionMissing,   // an applied version that this program's list lacks
  VersionMismatch,  // an applied migration whose checksum changed
  Dirty,            // a migration row marked unsuccessful
  Execute,          // a migration's SQL failed
};

struct DbError {
  ErrorKind kind = ErrorKind::Database;
  int code = 0;              // SQLite extended result code, 0 when none
  std::string message;       // display text
  MigrateKind migrate = MigrateKind::None;
  std::int64_t version = 0;  // the migration concerned, for Migrate errors

  const std::string& text() const noexcept { return message; }
};

}  // namespace kal::platform::db
