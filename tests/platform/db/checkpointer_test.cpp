// The checkpoint thread: commits leave the log to it (no commit checkpoints),
// the log is emptied once writes stop, and closing the pool ends the thread;
// a writer held back while the log is past its limit goes on once the thread
// has tried to restart the log, whether a reader kept it or not.
#include "platform/db/checkpointer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/db/db_support.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace fs = std::filesystem;

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

TEST(Checkpointer, TakesTheLogOverAndEmptiesItOnceWritesStop) {
  kal::test::TempDir dir;
  const fs::path file = dir.path() / "c.db";
  auto options = kal::test::program_options(file);
  options.pragma("wal_autocheckpoint", "10000");
  db::CheckpointOptions tuning;
  tuning.passive_frames = 100;
  tuning.idle = std::chrono::milliseconds(100);
  auto checkpointer = std::make_shared<db::Checkpointer>(tuning);
  options.checkpointer = checkpointer;
  auto pool = db::Pool::open(options).value();
  checkpointer->start(pool->connect_options());

  ASSERT_TRUE(db::Query("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)").run(*pool));
  // 300 commits of about 8 pages each: far past the passive threshold.
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(db::Query("INSERT INTO t (b) VALUES (zeroblob(30000))").run(*pool));
  EXPECT_GT(checkpointer->largest_log(), tuning.passive_frames);
  EXPECT_LT(checkpointer->largest_log(), tuning.backstop_frames);

  // Once quiet, the log is truncated (60 s at most).
  const fs::path wal = file.string() + "-wal";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (size_of(wal) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(size_of(wal), 0u);
  EXPECT_EQ(db::Query("SELECT COUNT(*) FROM t").fetch_one<std::int64_t>(*pool).value(), 300);
  pool->close();
  // Every row is in the main file: a reader without the log sees them all.
  EXPECT_EQ(db::Query("SELECT COUNT(*) FROM t")
                .fetch_one<std::int64_t>(*db::Pool::open(db::ConnectOptions::from_url("sqlite:" + file.string() +
                                                                                       "?immutable=1&mode=ro")
                                                             .value())
                                                 .value())
                .value(),
            300);
}

// A thread that checkpoints only when a writer waits: the log grows with
// every commit until then.
struct HeldWriter {
  kal::test::TempDir dir;
  std::shared_ptr<db::Checkpointer> checkpointer;
  std::shared_ptr<db::Pool> pool;

  HeldWriter() {
    auto options = kal::test::program_options(dir.path() / "h.db");
    db::CheckpointOptions tuning;
    tuning.passive_frames = 1'000'000;
    tuning.restart_frames = 1'000'000;
    tuning.backstop_frames = 1'000'000;
    tuning.hold_frames = 100;
    tuning.idle = std::chrono::hours(1);
    tuning.busy_timeout = std::chrono::milliseconds(50);
    checkpointer = std::make_shared<db::Checkpointer>(tuning);
    options.checkpointer = checkpointer;
    pool = db::Pool::open(options).value();
    checkpointer->start(pool->connect_options());
    EXPECT_TRUE(db::Query("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)").run(*pool));
  }
  ~HeldWriter() { pool->close(); }

  // Commits of about 8 pages each until the log is past the limit.
  void fill() {
    for (int i = 0; i < 1000 && checkpointer->largest_log() < 100; ++i)
      ASSERT_TRUE(db::Query("INSERT INTO t (b) VALUES (zeroblob(30000))").run(*pool));
    ASSERT_GE(checkpointer->largest_log(), 100);
  }
};

// No deadline of its own can end these waits: the test would time out.
constexpr auto no_deadline = std::chrono::hours(1);

TEST(Checkpointer, AHeldBackWriterGoesOnOnceTheLogRestarted) {
  HeldWriter h;
  h.fill();
  EXPECT_TRUE(h.checkpointer->wait_for_room(no_deadline));
  h.checkpointer->reset_largest_log();
  ASSERT_TRUE(db::Query("INSERT INTO t (b) VALUES (zeroblob(30000))").run(*h.pool));
  EXPECT_LT(h.checkpointer->largest_log(), 100) << "the next commit starts the log again";
}

TEST(Checkpointer, TheWaitEndsWhenAReaderKeepsTheLog) {
  HeldWriter h;
  h.fill();
  {
    // A snapshot taken in the log, held through the wait.
    auto reader = db::Transaction::begin_read(*h.pool).value();
    ASSERT_TRUE(db::Query("SELECT COUNT(*) FROM t").fetch_one<std::int64_t>(reader));
    EXPECT_FALSE(h.checkpointer->wait_for_room(no_deadline));
  }
  // The reader gone, the next wait sees the log restarted.
  EXPECT_TRUE(h.checkpointer->wait_for_room(no_deadline));
}

}  // namespace
