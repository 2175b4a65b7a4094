#pragma once
// Errors of the database layer. The SQLite code stays beside the text so that
// callers can branch on busy or constraint errors.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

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
  Usage,  // a statement used against its shape (wrong number of bound values, two statements in one text)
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
  int code = 0;         // SQLite extended result code, 0 when none
  std::string message;  // display text
  MigrateKind migrate = MigrateKind::None;
  std::int64_t version = 0;  // the migration concerned, for Migrate errors

  const std::string& text() const noexcept { return message; }

  // SQLite's primary result code (the low byte of the extended one).
  int primary_code() const noexcept { return code & 0xff; }
  // The database was busy or locked (SQLITE_BUSY, SQLITE_LOCKED).
  bool is_busy() const noexcept { return primary_code() == 5 || primary_code() == 6; }
  // A constraint failed (SQLITE_CONSTRAINT and its extended codes).
  bool is_constraint() const noexcept { return primary_code() == 19; }
  bool is_row_not_found() const noexcept { return kind == ErrorKind::RowNotFound; }

  // An error reported by SQLite: `sqlite_message` is SQLite's own text.
  static DbError database(int code, std::string_view sqlite_message) {
    std::string text = "error returned from database: (code: ";
    text += std::to_string(code);
    text += ") ";
    text += sqlite_message;
    return {ErrorKind::Database, code, std::move(text)};
  }
  static DbError row_not_found() {
    return {ErrorKind::RowNotFound, 0,
            "no rows returned by a query that expected to return at least one row"};
  }
  static DbError column_decode(std::string_view column, std::string_view reason) {
    std::string text = "error occurred while decoding column \"";
    text += column;
    text += "\": ";
    text += reason;
    return {ErrorKind::ColumnDecode, 0, std::move(text)};
  }
  static DbError pool_timed_out() {
    return {ErrorKind::PoolTimedOut, 0, "pool timed out while waiting for an open connection"};
  }
  static DbError pool_closed() {
    return {ErrorKind::PoolClosed, 0, "attempted to acquire a connection on a closed pool"};
  }
  static DbError configuration(std::string_view detail) {
    return {ErrorKind::Configuration, 0, "error with configuration: " + std::string(detail)};
  }
  static DbError io(std::string_view detail) {
    return {ErrorKind::Io, 0, "error communicating with database: " + std::string(detail)};
  }
  static DbError usage(std::string_view detail) {
    return {ErrorKind::Usage, 0, "statement misuse: " + std::string(detail)};
  }
  static DbError migration(MigrateKind what, std::int64_t version, std::string text, int code = 0) {
    return {ErrorKind::Migrate, code, std::move(text), what, version};
  }
};

template <class T>
using DbResult = std::expected<T, DbError>;

inline std::unexpected<DbError> fail(DbError error) {
  return std::unexpected<DbError>(std::move(error));
}

}  // namespace kal::platform::db
