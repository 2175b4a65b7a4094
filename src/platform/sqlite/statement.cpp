/*
 * Compiles SQL text into a single prepared statement and owns it until it is finalised. prepare
 * lets SQLite compile the first statement, then has only_trivia scan what is left, so a second
 * statement is reported and not silently ignored.
 */
#include "platform/sqlite/statement.hpp"

#include <sqlite3.h>

#include <utility>

#include "platform/sqlite/error.hpp"

namespace kal::platform::sqlite {
namespace {

// True when `rest` holds only blanks, semicolons and comments.
bool only_trivia(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size()) {
    const char c = rest[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
      ++i;
    } else if (rest.substr(i, 2) == "--") {
      const auto end = rest.find('\n', i);
      if (end == std::string_view::npos) return true;
      i = end + 1;
    } else if (rest.substr(i, 2) == "/*") {
      const auto end = rest.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

db::DbResult<Statement> Statement::prepare(sqlite3* db, std::string_view sql, bool persistent) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
  // Owned before the checks, so each early return below finalises the statement.
  Statement owner(stmt);
  if (rc != SQLITE_OK) return db::fail(make_error(db, rc));
  // Empty or comment-only text compiles without an error but yields no statement.
  if (stmt == nullptr) return db::fail(db::DbError::usage("the query text holds no statement"));
  if (tail != nullptr) {
    // The tail points into sql, so the difference is the bytes consumed. "SELECT 1; -- x" uses 9
    // and leaves a comment, which passes; "SELECT 1; SELECT 2" fails.
    const auto used = static_cast<std::size_t>(tail - sql.data());
    if (used < sql.size() && !only_trivia(sql.substr(used))) {
      return db::fail(db::DbError::usage("the query text holds more than one statement"));
    }
  }
  return owner;
}

void Statement::reset() noexcept {
  if (stmt_ != nullptr) {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values; without this they would carry over into the next run.
    sqlite3_clear_bindings(stmt_);
  }
}

}  // namespace kal::platform::sqlite
