/*
 * Checks how the pool lends, queues, retires and closes connections, mostly through its counters
 * size, idle and waiting. A lent handle goes back on release() or when it is destroyed, and the
 * inner blocks in the tests exist to trigger that return. Options must be set before opening,
 * because opening already makes a first connection and applies the limits to it. The contention
 * tests share one pool between threads, while the busy test forks, so that the write lock belongs
 * to another process.
 */
#include "platform/db/pool.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/db/db_support.hpp"
#include "platform/db/query.hpp"
#include "platform/sqlite/database.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using namespace std::chrono_literals;

TEST(Pool, OpensOneConnectionAtOnceAndReusesIt) {
  kal::test::TempDir dir;
  auto pool = kal::test::open_pool(dir.path() / "p.db");
  EXPECT_EQ(pool->size(), 1u);
  EXPECT_EQ(pool->idle(), 1u);
  {
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    // A lent connection leaves the idle count but still counts in size.
    EXPECT_EQ(pool->idle(), 0u);
  }
  EXPECT_EQ(pool->size(), 1u);
}

TEST(Pool, FirstConnectionFailureFailsTheOpening) {
  kal::test::TempDir dir;
  // The directory "missing" does not exist and SQLite creates only the file, so the opening fails
  // with 14, SQLITE_CANTOPEN. The error comes from open itself, not from the first query.
  auto pool = db::Pool::open(kal::test::program_options(dir.path() / "missing" / "p.db"));
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().text(), "error returned from database: (code: 14) unable to open database file");

  auto url = db::ConnectOptions::from_url("postgres://x");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().kind, db::ErrorKind::Configuration);
  // mode=rwc is valid, so the refusal is due to colour: an unknown parameter is an error and is
  // not skipped.
  auto param = db::ConnectOptions::from_url("sqlite:/x.db?mode=rwc&colour=blue");
  ASSERT_FALSE(param);
  EXPECT_EQ(param.error().kind, db::ErrorKind::Configuration);
}

TEST(Pool, UrlForms) {
  struct Case {
    const char* url;
    std::string filename;
    db::OpenMode mode;
  };
  const Case cases[] = {
      {"sqlite:/home/u/db.sqlite?mode=rwc", "/home/u/db.sqlite", db::OpenMode::ReadWriteCreate},
      {"sqlite:///home/u/db.sqlite?mode=ro", "/home/u/db.sqlite", db::OpenMode::ReadOnly},
      {"sqlite:rel.db", "rel.db", db::OpenMode::ReadWrite},
      {"sqlite::memory:", ":memory:", db::OpenMode::Memory},
      {"sqlite:", ":memory:", db::OpenMode::Memory},
  };
  for (const Case& c : cases) {
    auto o = db::ConnectOptions::from_url(c.url);
    ASSERT_TRUE(o) << c.url;
    EXPECT_EQ(o->filename, c.filename) << c.url;
    EXPECT_EQ(o->mode, c.mode) << c.url;
  }
}

TEST(Pool, TimesOutWithItsText) {
  kal::test::TempDir dir;
  db::PoolOptions options;
  options.max_connections = 2;
  // Both connections are lent below, so the third acquire can only wait; a short limit keeps the
  // test quick.
  options.acquire_timeout = 200ms;
  auto pool = kal::test::open_pool(dir.path() / "p.db", options);
  auto a = pool->acquire();
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);
  auto c = pool->acquire();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, db::ErrorKind::PoolTimedOut);
  EXPECT_EQ(c.error().text(), "pool timed out while waiting for an open connection");
  // One returned connection is enough for the next acquire, and the request that timed out has no
  // claim on it.
  a->release();
  EXPECT_TRUE(pool->acquire());
}

TEST(Pool, WaitersAreServedInArrivalOrder) {
  kal::test::TempDir dir;
  db::PoolOptions options;
  // With a single connection only one thread can be served at a time, which makes the order
  // observable.
  options.max_connections = 1;
  auto pool = kal::test::open_pool(dir.path() / "p.db", options);
  auto held = pool->acquire();
  ASSERT_TRUE(held);

  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      auto c = pool->acquire();
      ASSERT_TRUE(c);
      // lock is destroyed before c, so the number is recorded and the mutex freed before the
      // connection passes to the next waiter. The recorded order is therefore the serving order.
      std::lock_guard lock(m);
      order.push_back(i);
    });
    // Each waiter is queued before the next one starts (bounded wait).
    for (int spin = 0; spin < 2500 && pool->waiting() < static_cast<std::size_t>(i + 1); ++spin) {
      // 2500 rounds of 2 ms give up after about five seconds, and the check below then reports the
      // missing waiter.
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(pool->waiting(), static_cast<std::size_t>(i + 1));
  }
  held->release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Pool, CloseWaitsForLentConnectionsThenRefuses) {
  kal::test::TempDir dir;
  auto pool = kal::test::open_pool(dir.path() / "p.db");
  auto lent = pool->acquire();
  ASSERT_TRUE(lent);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    pool->close();
    closed = true;
  });
  // The closer cannot finish while a connection is lent.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(closed.load());
  // The pool counts as closed from the start of close(), while that call is still waiting for the
  // lent connection.
  EXPECT_TRUE(pool->is_closed());
  lent->release();
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(pool->size(), 0u);
  auto after = pool->acquire();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), "attempted to acquire a connection on a closed pool");
  // A query run on the pool acquires a connection itself, so it meets the same refusal.
  auto q = db::Query("SELECT 1").execute(*pool);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().kind, db::ErrorKind::PoolClosed);
}

TEST(Pool, RetiresOldConnections) {
  kal::test::TempDir dir;
  db::PoolOptions options;
  options.max_lifetime = 0ms;
  auto pool = kal::test::open_pool(dir.path() / "p.db", options);
  // The first connection was retired on return: every acquire opens a new one.
  EXPECT_EQ(pool->size(), 0u);
  {
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    EXPECT_EQ(pool->size(), 1u);
  }
  EXPECT_EQ(pool->size(), 0u);
}

TEST(Pool, ClosesIdleConnectionsPastTheirIdleTime) {
  kal::test::TempDir dir;
  db::PoolOptions options;
  // At zero the connection made on opening is not kept, so the query below opens its own, which is
  // closed again on return.
  options.idle_timeout = 0ms;
  auto pool = kal::test::open_pool(dir.path() / "p.db", options);
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_TRUE(db::Query("SELECT 1").execute(*pool));
  EXPECT_EQ(pool->size(), 0u);
}

TEST(Pool, ManyThreadsShareTheConnections) {
  kal::test::TempDir dir;
  auto pool = kal::test::open_pool(dir.path() / "p.db");
  ASSERT_TRUE(db::Query("CREATE TABLE t (v INTEGER)").execute(*pool));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // More threads than the ten connections allowed for at the end, so some have to wait for one.
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < 25; ++n) {
        // Values differ between threads: thread 3 writes 300 to 324. Failures are counted because
        // an ASSERT inside a thread would end only that thread's function.
        if (!db::Query("INSERT INTO t VALUES (?)").bind(i * 100 + n).execute(*pool)) ++failures;
        if (!db::Query("SELECT COUNT(*) FROM t").fetch_one<std::int64_t>(*pool)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // 16 threads with 25 inserts each make 400 rows, so none was lost.
  EXPECT_EQ(db::Query("SELECT COUNT(*) FROM t").fetch_one<std::int64_t>(*pool).value(), 400);
  EXPECT_LE(pool->size(), 10u);
}

// Another process holds the write lock: a writer of ours waits the busy
// time-out, then fails with "database is locked".
TEST(Pool, WriterWaitsForTheBusyTimeOutThenFails) {
  kal::test::TempDir dir;
  const auto file = dir.path() / "locked.db";
  auto pool = kal::test::open_pool(file);
  ASSERT_TRUE(db::Query("CREATE TABLE t (v INTEGER)").execute(*pool));

  // ready tells the parent that the child holds the lock, and done tells the child to let it go.
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only SQLite calls on a fresh handle, then _exit.
    sqlite3* h = nullptr;
    // A SQLite connection must not be carried across a fork, so the child leaves the inherited
    // pool alone. Its exit code names the step that failed: 2 for opening, 3 for taking the lock.
    if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(2);
    // BEGIN IMMEDIATE takes the write lock at once, not at the first write.
    if (sqlite3_exec(h, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr) != SQLITE_OK)
      ::_exit(3);
    char c = 'r';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);  // until the parent is done (or gone)
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  // The parent has closed its own write end, so if the child exits early this read returns 0 and
  // the test fails instead of hanging.
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  const auto start = std::chrono::steady_clock::now();
  auto write = db::Query("INSERT INTO t VALUES (2)").execute(*pool);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "error returned from database: (code: 5) database is locked");
  EXPECT_TRUE(write.error().is_busy());
  // The busy time-out is 5000 ms; the bound sits a little lower to leave room for timing
  // differences.
  EXPECT_GE(waited, 4500ms);  // the busy time-out was waited, not skipped

  (void)!::write(done[1], &c, 1);
  ::close(done[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once the lock is gone, the write goes through.
  EXPECT_TRUE(db::Query("INSERT INTO t VALUES (2)").execute(*pool));
}

}  // namespace
