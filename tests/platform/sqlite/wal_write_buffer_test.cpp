// The log's write buffer: other connections see every commit whole, in
// transactions small and large (with pages spilled to the log mid-way and
// read back, rolled back, or begun by another writer); a writer killed at
// any moment leaves its last commits and nothing of the next; a write the
// file system refuses fails the commit.
#include "platform/sqlite/wal_write_buffer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using kal::platform::sqlite::wal_write_buffer_vfs;

struct Handle {
  sqlite3* h = nullptr;
  Handle(const fs::path& file, const char* vfs) {
    EXPECT_TRUE(kal::platform::sqlite::register_wal_write_buffer());
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0; PRAGMA busy_timeout=10000");
  }
  ~Handle() { sqlite3_close(h); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  int exec(const std::string& sql) { return sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr); }
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      if (const auto* t = sqlite3_column_text(s, 0)) out = reinterpret_cast<const char*>(t);
    sqlite3_finalize(s);
    return out;
  }
};

// Rows of one transaction: `rows` blobs of `size` bytes tagged with `txn`.
std::string insert(int txn, int rows, int size) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
         ") INSERT INTO t (txn, b) SELECT " + std::to_string(txn) + ", randomblob(" + std::to_string(size) +
         ") FROM n";
}

const char* table = "CREATE TABLE t (id INTEGER PRIMARY KEY, txn INTEGER, b BLOB)";

// What a reader sees: rows, bytes and a digest of the contents.
const char* summary = "SELECT count(*) || '/' || total(length(b)) || '/' || total(unicode(substr(hex(b), 7, 1)) * id) FROM t";

TEST(WalWriteBuffer, EveryCommitIsWholeForTheOtherConnections) {
  kal::test::TempDir dir;
  const auto file = dir.path() / "w.db";
  Handle writer(file, wal_write_buffer_vfs);
  ASSERT_EQ(writer.exec(table), SQLITE_OK);
  // A small page cache: large transactions spill pages to the log before their commit.
  ASSERT_EQ(writer.exec("PRAGMA cache_size=8"), SQLITE_OK);
  Handle second(file, wal_write_buffer_vfs);
  Handle reader(file, nullptr);

  struct Step {
    const char* what;
    std::string sql;
    bool commit;
    bool second_writer;
  };
  const Step steps[] = {
      {"one small row", insert(1, 1, 10), true, false},
      {"forty pages", insert(2, 40, 3000), true, false},
      {"past the buffer's size, spilled", insert(3, 1500, 3500), true, false},
      {"rewrites of pages spilled in the same transaction",
       "UPDATE t SET b = randomblob(3000) WHERE txn = 3; UPDATE t SET b = randomblob(2000) WHERE txn = 3", true,
       false},
      {"rolled back after spilling", insert(4, 800, 3500), false, false},
      {"a commit over the rolled-back frames", insert(5, 30, 3000), true, false},
      {"the log begun by the other writer", insert(6, 200, 1000), true, true},
      {"and the first writer again", "DELETE FROM t WHERE txn = 2; " + insert(7, 60, 500), true, false},
      {"after a checkpoint restarted the log", "CHECKPOINT", true, false},
      {"a transaction after the restart", insert(8, 300, 3000), true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    Handle& w = step.second_writer ? second : writer;
    if (step.sql == "CHECKPOINT") {
      ASSERT_EQ(reader.exec("PRAGMA wal_checkpoint(RESTART)"), SQLITE_OK);
      continue;
    }
    const std::string before = w.text(summary);
    ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    ASSERT_EQ(w.exec(step.sql), SQLITE_OK);
    const std::string inside = w.text(summary);
    EXPECT_EQ(reader.text(summary), before) << "nothing of an open transaction";
    ASSERT_EQ(w.exec(step.commit ? "COMMIT" : "ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(reader.text(summary), step.commit ? inside : before);
    EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
  }
  // Closed and opened again (the log read back from the file): the same.
  const std::string last = reader.text(summary);
  {
    Handle fresh(dir.path() / "w.db", nullptr);
    EXPECT_EQ(fresh.text(summary), last);
  }
}

// A rolled-back transaction's spilled frames must not reach the file after
// another writer has committed over the same place in the log.
TEST(WalWriteBuffer, ARollbackLeavesNothingForLater) {
  kal::test::TempDir dir;
  const auto file = dir.path() / "r.db";
  Handle first(file, wal_write_buffer_vfs);
  ASSERT_EQ(first.exec(table), SQLITE_OK);
  ASSERT_EQ(first.exec("PRAGMA cache_size=8"), SQLITE_OK);
  Handle second(file, wal_write_buffer_vfs);
  // All in the main file: the rollback reads nothing back from the log.
  ASSERT_EQ(second.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  ASSERT_EQ(first.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  ASSERT_EQ(first.exec(insert(1, 400, 3000)), SQLITE_OK);
  ASSERT_EQ(first.exec("ROLLBACK"), SQLITE_OK);
  ASSERT_EQ(second.exec(insert(2, 300, 3000)), SQLITE_OK);
  const std::string committed = second.text(summary);
  // The first handle reads from the log, then closes.
  EXPECT_EQ(first.text(summary), committed);
  first.exec("PRAGMA cache_size=2000");
  Handle reader(file, nullptr);
  EXPECT_EQ(reader.text(summary), committed);
  EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
}

// A commit whose last frame's header still fits in the buffer but whose page
// does not: the page too is on file when the commit returns. Transactions of
// 1,000 to 1,030 one-page rows right after a restart of the log cover the
// frame count that puts the commit there (1,019 frames of 4 KiB pages).
TEST(WalWriteBuffer, ACommitAtTheBuffersEdgeIsWhole) {
  kal::test::TempDir dir;
  const auto file = dir.path() / "e.db";
  const auto wal = fs::path(file.string() + "-wal");
  Handle writer(file, wal_write_buffer_vfs);
  ASSERT_EQ(writer.exec(std::string("PRAGMA page_size=4096; ") + table), SQLITE_OK);
  Handle reader(file, nullptr);
  bool edge = false;
  for (int rows = 1000; rows <= 1030; ++rows) {
    SCOPED_TRACE(rows);
    ASSERT_EQ(writer.exec("DELETE FROM t"), SQLITE_OK);
    ASSERT_EQ(reader.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    ASSERT_EQ(writer.exec(insert(rows, rows, 3900)), SQLITE_OK);
    edge = edge || (fs::file_size(wal) - 32) / 4120 == 1019;
    EXPECT_EQ(reader.text("SELECT count(*) || '/' || total(length(b)) FROM t"),
              std::to_string(rows) + "/" + std::to_string(rows * 3900) + ".0");
    EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
  }
  EXPECT_TRUE(edge) << "no transaction of 1,019 frames";
}

TEST(WalWriteBuffer, AKilledWriterLeavesItsLastCommitsAndNothingOfTheNext) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    kal::test::TempDir dir;
    const auto file = dir.path() / "k.db";
    {
      Handle setup(file, nullptr);
      ASSERT_EQ(setup.exec(table), SQLITE_OK);
    }
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const unsigned child_seed = random();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only SQLite on a fresh handle, then _exit.
      ::close(progress[0]);
      sqlite3* h = nullptr;
      if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, wal_write_buffer_vfs) != SQLITE_OK) ::_exit(2);
      sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=16", nullptr, nullptr,
                   nullptr);
      std::mt19937 sizes(child_seed);
      for (int txn = 1; txn < 100000; ++txn) {
        const int rows = 1 + static_cast<int>(sizes() % 400);
        const std::string sql = "BEGIN IMMEDIATE; " + insert(txn, rows, 900) + "; COMMIT";
        if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(3);
        const std::int32_t done[2] = {txn, rows};
        if (::write(progress[1], done, sizeof done) != sizeof done) ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(progress[1]);
    const int commits_before_kill = 1 + static_cast<int>(random() % 30);
    std::vector<int> rows_of(1, 0);
    for (int i = 0; i < commits_before_kill; ++i) {
      std::int32_t done[2] = {0, 0};
      ASSERT_EQ(::read(progress[0], done, sizeof done), static_cast<ssize_t>(sizeof done));
      rows_of.push_back(done[1]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Commits told after the count read above are still whole ones.
    std::int32_t done[2];
    while (::read(progress[0], done, sizeof done) == static_cast<ssize_t>(sizeof done)) rows_of.push_back(done[1]);
    ::close(progress[0]);

    Handle after(file, nullptr);
    EXPECT_EQ(after.text("PRAGMA integrity_check"), "ok");
    const int last = std::stoi(after.text("SELECT coalesce(max(txn), 0) FROM t"));
    EXPECT_GE(last, static_cast<int>(rows_of.size()) - 1) << "a told commit is missing";
    EXPECT_LE(last, static_cast<int>(rows_of.size())) << "at most the commit under way when killed";
    for (int txn = 1; txn <= last && txn < static_cast<int>(rows_of.size()); ++txn)
      EXPECT_EQ(after.text("SELECT count(*) FROM t WHERE txn = " + std::to_string(txn)), std::to_string(rows_of[txn]))
          << "transaction " << txn;
  }
}

TEST(WalWriteBuffer, AWriteTheFileSystemRefusesFailsTheCommit) {
  kal::test::TempDir dir;
  const auto file = dir.path() / "f.db";
  Handle writer(file, wal_write_buffer_vfs);
  ASSERT_EQ(writer.exec(table), SQLITE_OK);
  ASSERT_EQ(writer.exec(insert(1, 20, 1000)), SQLITE_OK);
  const std::string before = writer.text(summary);

  // Files may not grow past the log's present size plus 64 KiB.
  const auto wal = fs::path(file.string() + "-wal");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = fs::file_size(wal) + (64u << 10);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_EQ(writer.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  const int inserted = writer.exec(insert(2, 100, 1000));
  const int committed = inserted == SQLITE_OK ? writer.exec("COMMIT") : inserted;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ::signal(SIGXFSZ, previous);
  EXPECT_NE(committed, SQLITE_OK);
  writer.exec("ROLLBACK");

  Handle reader(file, nullptr);
  EXPECT_EQ(reader.text(summary), before);
  EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
  ASSERT_EQ(writer.exec(insert(3, 5, 100)), SQLITE_OK) << "later commits go on";
  EXPECT_EQ(reader.text("SELECT count(*) FROM t"), "25");
}

}  // namespace
