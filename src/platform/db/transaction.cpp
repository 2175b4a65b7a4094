/*
 * Starts and ends SQLite transactions on a pooled or caller-held connection and records how long
 * write transactions kept the lock. The begin functions run BEGIN and build the object only if
 * that succeeded; commit(), rollback() and the destructor go through finish(), which closes the
 * transaction, notes the time and gives a pooled connection back. One process-wide atomic keeps
 * the longest hold.
 */
#include "platform/db/transaction.hpp"

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/db/executor.hpp"

namespace kal::platform::db {

namespace {

std::atomic<std::int64_t> longest_hold_ns{0};

void note_hold(std::chrono::nanoseconds held) noexcept {
  const std::int64_t ns = held.count();
  std::int64_t seen = longest_hold_ns.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored more: with ns
  // 5 and seen 3, a concurrent 7 makes seen 7 and the 5 is dropped.
  while (ns > seen && !longest_hold_ns.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
  }
}

}  // namespace

std::chrono::nanoseconds longest_write_lock() noexcept {
  return std::chrono::nanoseconds{longest_hold_ns.load(std::memory_order_relaxed)};
}

void reset_longest_write_lock() noexcept { longest_hold_ns.store(0, std::memory_order_relaxed); }

// An ended transaction gives a null connection, as its lease may already be back in the pool.
Executor::Executor(Transaction& tx) noexcept
    : conn_(tx.is_open() ? &tx.connection() : nullptr), ended_(!tx.is_open()) {}

// began_ is read after BEGIN has succeeded, so the wait for the lock is not counted.
Transaction::Transaction(Connection& conn, std::optional<PooledConnection> owned, bool write) noexcept
    : owned_(std::move(owned)), conn_(&conn), write_(write), began_(std::chrono::steady_clock::now()) {}

// Clearing other.open_ leaves the rollback to the new object alone.
Transaction::Transaction(Transaction&& other) noexcept
    : owned_(std::move(other.owned_)),
      conn_(other.conn_),
      write_(other.write_),
      open_(std::exchange(other.open_, false)),
      began_(other.began_),
      ended_(other.ended_) {
  // A moved PooledConnection keeps its Connection object, so conn_ stays valid.
}

Transaction::~Transaction() {
  if (open_) (void)finish("ROLLBACK");
}

DbResult<Transaction> Transaction::begin(Connection& conn, std::optional<PooledConnection> owned,
                                         bool write) {
  if (auto r = conn.execute_script(write ? "BEGIN IMMEDIATE" : "BEGIN"); !r)
    return fail(std::move(r.error()));
  return Transaction(conn, std::move(owned), write);
}

DbResult<Transaction> Transaction::begin_write(Pool& pool) {
  auto lease = pool.acquire();
  if (!lease) return fail(std::move(lease.error()));
  Connection& conn = **lease;
  return begin(conn, std::move(*lease), true);
}

DbResult<Transaction> Transaction::begin_read(Pool& pool) {
  auto lease = pool.acquire();
  if (!lease) return fail(std::move(lease.error()));
  Connection& conn = **lease;
  return begin(conn, std::move(*lease), false);
}

DbResult<Transaction> Transaction::begin_write(Connection& conn) {
  return begin(conn, std::nullopt, true);
}
DbResult<Transaction> Transaction::begin_read(Connection& conn) {
  return begin(conn, std::nullopt, false);
}

DbResult<void> Transaction::finish(const char* sql) {
  if (!open_) return fail(DbError::usage("the transaction has already ended"));
  auto r = conn_->execute_script(sql);
  // A failed COMMIT stays open, for a retry or the destructor's rollback; ROLLBACK ends the
  // transaction even if the statement fails.
  if (r || std::string_view(sql) == "ROLLBACK") {
    open_ = false;
    ended_ = std::chrono::steady_clock::now();
    // Needs open_ and ended_ set first, since lock_held() counts up to now while open.
    if (write_) note_hold(lock_held());
  }
  if (!open_ && owned_) owned_.reset();
  return r;
}

DbResult<void> Transaction::commit() {
  return finish("COMMIT");
}

DbResult<void> Transaction::rollback() {
  return finish("ROLLBACK");
}

std::chrono::nanoseconds Transaction::lock_held() const noexcept {
  if (!write_) return std::chrono::nanoseconds{0};
  const auto end = open_ ? std::chrono::steady_clock::now() : ended_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(end - began_);
}

}  // namespace kal::platform::db
