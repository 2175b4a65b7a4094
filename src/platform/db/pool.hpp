#pragma once
// The connection pool of one database: at most `max_connections` open at
// once, handed out in arrival order, returned by RAII.
#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/db/connection.hpp"
#include "platform/db/error.hpp"
#include "platform/db/options.hpp"

namespace kal::platform::db {

class Pool;

// A connection taken from the pool; goes back to it when destroyed. Used by
// one thread at a time; may be moved to another thread.
class PooledConnection {
 public:
  PooledConnection() = default;
  ~PooledConnection();
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;

  Connection& operator*() const noexcept { return *conn_; }
  Connection* operator->() const noexcept { return conn_.get(); }
  Connection* get() const noexcept { return conn_.get(); }
  explicit operator bool() const noexcept { return conn_ != nullptr; }

  // Gives the connection back now.
  void release() noexcept;

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn) noexcept
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Creates the pool and opens one connection at once (returned to the idle
  // set), so that a file that cannot be opened fails here. Blocking.
  static DbResult<std::shared_ptr<Pool>> open(ConnectOptions options, PoolOptions pool_options = {});

  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A connection: an idle one (closed instead when past its idle time or
  // lifetime, or when it fails its test) or a new one while fewer than the
  // maximum are open. Blocks up to the acquire time-out, waiters served in
  // arrival order. Fails with the pool's time-out or closed error, or with
  // the error of opening a new connection. Any thread.
  DbResult<PooledConnection> acquire();

  // Refuses further acquires, wakes the waiters (they fail with the closed
  // error), and blocks until every lent connection is back, closing each.
  // Idempotent. Must not be called while holding a connection of this pool.
  void close();
  bool is_closed() const;

  // Open connections (lent and idle) and idle ones; for tests and logs.
  std::size_t size() const;
  std::size_t idle() const;
  // Callers blocked in acquire().
  std::size_t waiting() const;

  const ConnectOptions& connect_options() const noexcept;
  const PoolOptions& options() const noexcept;

 private:
  struct State;
  Pool(ConnectOptions options, PoolOptions pool_options);
  friend class PooledConnection;
  void give_back(std::unique_ptr<Connection> conn) noexcept;

  std::unique_ptr<State> state_;
};

}  // namespace kal::platform::db
