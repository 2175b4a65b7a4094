#pragma once
// Move-only owner of one prepared statement.
#include <string_view>

#include "platform/db/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kal::platform::sqlite {

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares the first statement of `sql`. `persistent` hints SQLite that the
  // statement is kept for reuse. Fails when `sql` holds more than one
  // statement (anything but blanks and comments after the first).
  static db::DbResult<Statement> prepare(sqlite3* db, std::string_view sql, bool persistent);

  sqlite3_stmt* get() const noexcept { return stmt_; }
  explicit operator bool() const noexcept { return stmt_ != nullptr; }

  // Makes the statement ready to run again: resets it and clears its bindings.
  void reset() noexcept;

 private:
  explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kal::platform::sqlite
