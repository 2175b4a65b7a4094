#pragma once
// Where a repository statement runs: on the pool (one connection taken for
// the statement), on a connection the caller holds, or inside a transaction.
// A repository takes an Executor by value; it is a cheap reference.
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/db/connection.hpp"
#include "platform/db/pool.hpp"

namespace kal::platform::db {

class Transaction;

class Executor {
 public:
  Executor(Pool& pool) noexcept : pool_(&pool) {}  // NOLINT(google-explicit-constructor)
  Executor(const std::shared_ptr<Pool>& pool) noexcept : pool_(pool.get()) {}  // NOLINT
  Executor(Connection& conn) noexcept : conn_(&conn) {}                        // NOLINT
  Executor(PooledConnection& conn) noexcept : conn_(conn.get()) {}             // NOLINT
  // An ended transaction (committed, rolled back or moved from) runs nothing:
  // its connection may be back in the pool, lent to another thread or closed.
  Executor(Transaction& tx) noexcept;                                          // NOLINT

  // Runs `body(Connection&)`, which returns a DbResult, on this executor's
  // connection; on the pool it blocks for a connection first (up to the
  // acquire time-out) and gives it back afterwards.
  template <class F>
  auto run(F&& body) const -> std::invoke_result_t<F&, Connection&> {
    if (conn_ != nullptr) return body(*conn_);
    if (ended_) return fail(DbError::usage("the transaction has already ended"));
    if (pool_ == nullptr) return fail(DbError::pool_closed());
    auto lease = pool_->acquire();
    if (!lease) return fail(std::move(lease.error()));
    return body(**lease);
  }

 private:
  Pool* pool_ = nullptr;
  Connection* conn_ = nullptr;
  bool ended_ = false;
};

}  // namespace kal::platform::db
