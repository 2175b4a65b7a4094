#pragma once
// One set-up SQLite connection with its prepared-statement cache. Used by one
// thread at a time (the pool hands it to one holder).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/error.hpp"
#include "platform/db/options.hpp"
#include "platform/db/row.hpp"
#include "platform/sqlite/database.hpp"
#include "platform/sqlite/statement.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kal::platform::db {

class Connection;

// A prepared statement lent by a connection's cache for one run; handed back
// (reset, bindings cleared) when the lease ends. Must not outlive its connection.
class StatementLease {
 public:
  StatementLease() = default;
  ~StatementLease();
  StatementLease(StatementLease&& other) noexcept;
  StatementLease& operator=(StatementLease&& other) noexcept;
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;

  sqlite3_stmt* get() const noexcept;
  // The column names kept with a cached statement; none for a one-off one.
  ColumnNames* columns() const noexcept;

 private:
  friend class Connection;
  struct Entry;
  void release() noexcept;

  Entry* entry_ = nullptr;  // cached statement, marked busy while lent
  sqlite::Statement own_;   // a one-off statement when the cached one is busy
};

class Connection {
 public:
  // Opens one connection and sets it up: busy time-out, variable limit, the
  // PRAGMAs of `options` in order, and the kal_lower and kal_fold SQL functions. A file
  // that does not exist yet is first created with mode 0600 when the options
  // allow creation. Blocking.
  static DbResult<std::unique_ptr<Connection>> open(const ConnectOptions& options);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement from the cache (prepared on first use; the least recently
  // used one beyond the cache capacity is finalised).
  DbResult<StatementLease> prepare(std::string_view sql);

  // Runs a script of one or more statements, ignoring their rows.
  DbResult<void> execute_script(std::string_view sql);

  // Cheap liveness check, used before an idle connection is handed out.
  bool ping();

  sqlite3* handle() const noexcept { return db_.get(); }
  std::chrono::steady_clock::time_point created_at() const noexcept { return created_at_; }
  std::size_t cached_statements() const noexcept { return cache_.size(); }

 private:
  Connection() = default;
  friend class StatementLease;

  std::shared_ptr<Checkpointer> checkpointer_;  // outlives db_
  sqlite::Database db_;
  std::size_t capacity_ = 100;
  std::list<StatementLease::Entry> cache_;  // most recently used first
  std::unordered_map<std::string_view, std::list<StatementLease::Entry>::iterator> index_;
  std::chrono::steady_clock::time_point created_at_;
};

struct StatementLease::Entry {
  std::string sql;  // as asked for; the statement may be prepared without its index hints
  sqlite::Statement statement;
  bool busy = false;
  bool hinted = false;                 // the text holds an INDEXED BY clause
  std::uint64_t hints_generation = 0;  // index_hints_generation() when prepared
  ColumnNames columns;
};

}  // namespace kal::platform::db
