/*
 * Lends a bounded number of connections, using permits counted under one mutex. acquire() takes a
 * permit or queues for one, then reuses the most recently returned idle connection or opens a new
 * one; releasing a PooledConnection leads to give_back(), which stores or closes the connection
 * and passes the permit to the oldest waiter. Testing, opening and closing connections happen
 * outside the lock. close() sets a flag that both paths check, then waits until all permits are
 * back.
 */
#include "platform/db/pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/db/checkpointer.hpp"

namespace kal::platform::db {
namespace pool_detail {

using Clock = std::chrono::steady_clock;

struct Idle {
  std::unique_ptr<Connection> conn;
  Clock::time_point since;
};

// Lives on the stack of the thread blocked in acquire(). It must leave the queue before that call
// returns: grant_waiters() pops it, or the waiting thread erases it.
struct Waiter {
  std::condition_variable cv;
  bool granted = false;
};

}  // namespace pool_detail

struct Pool::State {
  ConnectOptions connect;
  PoolOptions options;

  mutable std::mutex mutex;
  std::condition_variable all_back;          // signalled when the last lent connection returns
  std::deque<pool_detail::Waiter*> waiters;  // in arrival order
  std::vector<pool_detail::Idle> idle;       // most recently returned last
  std::size_t permits = 0;                   // connections that may still be lent or opened
  std::size_t open = 0;                      // lent + idle
  bool closed = false;

  bool expired(const Connection& c, pool_detail::Clock::time_point now) const {
    return now - c.created_at() >= options.max_lifetime;
  }

  // Hands free permits to the oldest waiters. Called with the mutex held.
  void grant_waiters() {
    while (!closed && permits > 0 && !waiters.empty()) {
      pool_detail::Waiter* w = waiters.front();
      waiters.pop_front();
      // The permit is taken on the waiter's behalf before it wakes, so a newcomer cannot grab it
      // in between.
      --permits;
      w->granted = true;
      w->cv.notify_one();
    }
  }

  // Moves idle connections past their idle time or lifetime to `out`.
  void prune(pool_detail::Clock::time_point now, std::vector<std::unique_ptr<Connection>>& out) {
    auto stale = [&](const pool_detail::Idle& i) {
      return now - i.since >= options.idle_timeout || expired(*i.conn, now);
    };
    for (auto it = idle.begin(); it != idle.end();) {
      if (stale(*it)) {
        // Only moved out here, so that the caller can destroy it after unlocking.
        out.push_back(std::move(it->conn));
        it = idle.erase(it);
        --open;
      } else {
        ++it;
      }
    }
  }
};

Pool::Pool(ConnectOptions options, PoolOptions pool_options) : state_(std::make_unique<State>()) {
  state_->connect = std::move(options);
  state_->options = pool_options;
  // A maximum of 0 is raised to 1, since without a permit every acquire would time out.
  state_->permits = std::max<std::size_t>(1, pool_options.max_connections);
}

// Defined where State is complete, which unique_ptr needs to delete it.
Pool::~Pool() {
  // Every PooledConnection holds the pool, so none is lent here.
}

DbResult<std::shared_ptr<Pool>> Pool::open(ConnectOptions options, PoolOptions pool_options) {
  // The shared_ptr must own the pool before acquire() runs, because that calls shared_from_this().
  std::shared_ptr<Pool> pool(new Pool(std::move(options), pool_options));
  auto first = pool->acquire();
  if (!first) return fail(std::move(first.error()));
  first->release();
  return pool;
}

DbResult<PooledConnection> Pool::acquire() {
  State& s = *state_;
  std::vector<std::unique_ptr<Connection>> to_close;
  std::unique_ptr<Connection> conn;
  {
    std::unique_lock lock(s.mutex);
    if (s.closed) return fail(DbError::pool_closed());
    if (s.waiters.empty() && s.permits > 0) {
      --s.permits;
    } else {
      pool_detail::Waiter me;
      s.waiters.push_back(&me);
      const auto deadline = pool_detail::Clock::now() + s.options.acquire_timeout;
      me.cv.wait_until(lock, deadline, [&] { return me.granted || s.closed; });
      // The flag decides, not the clock: a permit granted just as the deadline passes is still
      // used and not lost.
      if (!me.granted) {
        s.waiters.erase(std::find(s.waiters.begin(), s.waiters.end(), &me));
        return fail(s.closed ? DbError::pool_closed() : DbError::pool_timed_out());
      }
      // The pool closed between the grant and this wake-up. The permit goes back, or close() would
      // wait for it forever.
      if (s.closed) {
        ++s.permits;
        s.all_back.notify_all();
        return fail(DbError::pool_closed());
      }
    }
    // A permit is held from here on.
    const auto now = pool_detail::Clock::now();
    s.prune(now, to_close);
    if (!s.idle.empty()) {
      // Taking the newest leaves surplus connections at the front to reach their idle time.
      conn = std::move(s.idle.back().conn);
      s.idle.pop_back();
      --s.open;
    }
    ++s.open;  // counted as open whether taken from the idle set or about to be opened
  }
  to_close.clear();

  // A connection that fails its test is replaced under the same permit, so `open` needs no change.
  if (conn && s.options.test_before_acquire && !conn->ping()) conn.reset();
  if (!conn) {
    auto fresh = Connection::open(s.connect);
    // Undoes both counts and lets the next waiter try, as this permit would otherwise stay lost.
    if (!fresh) {
      std::lock_guard lock(s.mutex);
      --s.open;
      ++s.permits;
      s.grant_waiters();
      if (s.closed) s.all_back.notify_all();
      return fail(std::move(fresh.error()));
    }
    conn = std::move(*fresh);
  }
  return PooledConnection(shared_from_this(), std::move(conn));
}

void Pool::give_back(std::unique_ptr<Connection> conn) noexcept {
  State& s = *state_;
  std::vector<std::unique_ptr<Connection>> to_close;
  {
    std::lock_guard lock(s.mutex);
    const auto now = pool_detail::Clock::now();
    if (s.closed || !conn || s.expired(*conn, now)) {
      to_close.push_back(std::move(conn));
      --s.open;
    } else {
      s.idle.push_back(pool_detail::Idle{std::move(conn), now});
    }
    // The connection just stored is checked too: with an idle time of 0 it is closed at once.
    s.prune(now, to_close);
    ++s.permits;
    s.grant_waiters();
    if (s.closed) s.all_back.notify_all();
  }
  // Closing a connection may touch the disk (WAL checkpoint): outside the lock.
  to_close.clear();
}

void Pool::close() {
  State& s = *state_;
  std::vector<pool_detail::Idle> idle;
  {
    std::unique_lock lock(s.mutex);
    s.closed = true;
    for (pool_detail::Waiter* w : s.waiters) w->cv.notify_one();
    idle = std::move(s.idle);
    s.idle.clear();
    s.open -= idle.size();
    // Must match the permits set in the constructor, or the wait below would end early or never. A
    // thread still opening a connection holds a permit and is waited for as well.
    const std::size_t all = std::max<std::size_t>(1, s.options.max_connections);
    s.all_back.wait(lock, [&] { return s.permits >= all && s.open == 0; });
  }
  // The idle connections go before the checkpointer stops, since connections report their commits
  // to it.
  idle.clear();
  if (s.connect.checkpointer) s.connect.checkpointer->stop();
}

bool Pool::is_closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

std::size_t Pool::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

std::size_t Pool::idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle.size();
}

std::size_t Pool::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

const ConnectOptions& Pool::connect_options() const noexcept {
  return state_->connect;
}
const PoolOptions& Pool::options() const noexcept {
  return state_->options;
}

PooledConnection::~PooledConnection() {
  release();
}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    // The connection held so far returns to its own pool before being overwritten.
    release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

void PooledConnection::release() noexcept {
  if (pool_) {
    pool_->give_back(std::move(conn_));
    // Dropped only after give_back() has finished, because this may be the last reference to the
    // pool. A second release() finds it empty and does nothing.
    pool_.reset();
  }
  conn_.reset();
}

}  // namespace kal::platform::db
