// The checkpoint thread: commits leave the log to it (no commit checkpoints),
// the log is emptied once writes stop, and closing the pool ends the thread.
#include "platform/db/checkpointer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/db/db_support.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/query.hpp"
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

}  // namespace
