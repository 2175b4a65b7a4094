#pragma once
// Transactions on one connection.
//
// A write transaction starts with BEGIN IMMEDIATE: it takes the write lock at
// once (waiting up to the busy time-out), since under WAL a deferred
// transaction that reads and then writes fails with SQLITE_BUSY at its first
// write without waiting. A read transaction is a deferred BEGIN: one
// consistent snapshot for all its reads, never waiting behind a writer.
// An open transaction is rolled back when destroyed.
#include <chrono>
#include <optional>

#include "platform/db/connection.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"

namespace kal::platform::db {

class Transaction {
 public:
  // On a connection taken from the pool for the transaction's life.
  static DbResult<Transaction> begin_write(Pool& pool);
  static DbResult<Transaction> begin_read(Pool& pool);
  // On a connection the caller holds (and keeps holding afterwards).
  static DbResult<Transaction> begin_write(Connection& conn);
  static DbResult<Transaction> begin_read(Connection& conn);

  ~Transaction();
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  DbResult<void> commit();
  DbResult<void> rollback();

  bool is_open() const noexcept { return open_; }
  Connection& connection() noexcept { return *conn_; }

  // How long the transaction has held (or held, once ended) the write lock
  // of a write transaction, from BEGIN IMMEDIATE to its end.
  std::chrono::nanoseconds lock_held() const noexcept;

 private:
  Transaction(Connection& conn, std::optional<PooledConnection> owned, bool write) noexcept;
  static DbResult<Transaction> begin(Connection& conn, std::optional<PooledConnection> owned, bool write);
  DbResult<void> finish(const char* sql);

  std::optional<PooledConnection> owned_;
  Connection* conn_;
  bool write_;
  bool open_ = true;
  std::chrono::steady_clock::time_point began_;
  std::chrono::steady_clock::time_point ended_{};
};

// The longest lock_held() of the write transactions of the process that
// ended since start or the last reset. Any thread; one atomic each.
std::chrono::nanoseconds longest_write_lock() noexcept;
void reset_longest_write_lock() noexcept;

// Runs `body(Transaction&)` (returning a DbResult) in a write transaction on a
// pooled connection or on `conn`; commits when the body succeeds, rolls back
// when it fails. Keep blocking work (files, network) out of the body.
template <class F>
auto with_write_transaction(Pool& pool, F&& body) -> std::invoke_result_t<F&, Transaction&> {
  auto tx = Transaction::begin_write(pool);
  if (!tx) return fail(std::move(tx.error()));
  auto result = body(*tx);
  if (!result) return result;
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return result;
}

template <class F>
auto with_write_transaction(Connection& conn, F&& body) -> std::invoke_result_t<F&, Transaction&> {
  auto tx = Transaction::begin_write(conn);
  if (!tx) return fail(std::move(tx.error()));
  auto result = body(*tx);
  if (!result) return result;
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return result;
}

}  // namespace kal::platform::db
