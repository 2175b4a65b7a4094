/*
 * Checks how ServerRepository removes remote tracks from the tables that refer to them by path,
 * and how it looks up the owner of an account. The fixture puts the same three paths in four
 * tables, and the tests compare what is left in each after a purge by list or by prefix. A purge
 * takes a pool, a held connection or a transaction, and how much survives a failure depends on
 * that choice.
 */
#include "repository/server/server_repository.hpp"

#include <gtest/gtest.h>

#include "migrations/migrations_support.hpp"
#include "platform/db/transaction.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::repository::server::ServerRepository;
using kal::test::exec;
using kal::test::text_of;

class ServerRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    exec(
        *pool_,
        "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (1, 1, 's', 'http://s', 'u')");
    // queue_id is the path itself, so the three rows at position 0 belong to three different
    // queues.
    for (const char* path : {"remote://1/a", "remote://1/b", "remote://1/c"}) {
      const std::string p = std::string("'") + path + "'";
      exec(*pool_, "INSERT INTO queue_tracks (queue_id, position, path, title) VALUES (" + p + ", 0, " + p +
                       ", 't');"
                       "INSERT INTO track_liked (profil_id, path) VALUES (1, " +
                       p +
                       ");"
                       "INSERT INTO offline_tracks (path, server_id) VALUES (" +
                       p +
                       ", 1);"
                       "INSERT INTO library_cache (path) VALUES (" +
                       p + ")");
    }
  }
  void TearDown() override { pool_->close(); }

  // The paths remaining in a table, sorted and joined by commas. The inner query does the sorting,
  // so the expected texts do not depend on the order of insertion.
  std::string left(const char* table) {
    return text_of(
        *pool_, std::string("SELECT group_concat(path) FROM (SELECT path FROM ") + table + " ORDER BY path)");
  }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

constexpr const char* tables[] = {"queue_tracks", "track_liked", "offline_tracks", "library_cache"};

TEST_F(ServerRepositoryTest, PurgesExactlyTheGivenPaths) {
  // Of the four, only 1/a and 1/c have rows. A path without a row is no error, and the one in
  // capitals must not remove 1/b, since paths match by exact case.
  const std::vector<std::string> paths{"remote://1/a", "remote://1/c", "remote://1/none", "REMOTE://1/b"};
  auto conn = pool_->acquire().value();
  ASSERT_TRUE(ServerRepository::purge_paths(conn, paths));
  for (const char* table : tables) EXPECT_EQ(left(table), "remote://1/b") << table;
  // An empty list succeeds and deletes nothing; it does not mean "all".
  ASSERT_TRUE(ServerRepository::purge_paths(conn, {}));
  for (const char* table : tables) EXPECT_EQ(left(table), "remote://1/b") << table;
}

TEST_F(ServerRepositoryTest, StopsAtTheFirstFailureKeepingWhatIsDone) {
  // Makes a single delete fail: 1/b in offline_tracks.
  exec(*pool_,
       "CREATE TRIGGER keep_offline BEFORE DELETE ON offline_tracks WHEN OLD.path = 'remote://1/b' "
       "BEGIN SELECT RAISE(ABORT, 'copie en cours'); END");
  const std::vector<std::string> paths{"remote://1/a", "remote://1/b", "remote://1/c"};
  auto r = ServerRepository::purge_paths(*pool_, paths);
  ASSERT_FALSE(r);
  // 1811 is SQLite's extended code for a constraint raised by a trigger; the trigger's own text
  // follows it.
  EXPECT_EQ(r.error().text(), "error returned from database: (code: 1811) copie en cours");
  // The state left behind shows the order of work, path by path and table by table. 1/a is gone
  // everywhere, 1/b has left queue_tracks and track_liked but stays from offline_tracks on, and
  // 1/c was not reached. Nothing is rolled back, as no transaction was opened around the call.
  EXPECT_EQ(left("queue_tracks"), "remote://1/c");
  EXPECT_EQ(left("track_liked"), "remote://1/c");
  EXPECT_EQ(left("offline_tracks"), "remote://1/b,remote://1/c");
  EXPECT_EQ(left("library_cache"), "remote://1/b,remote://1/c");
}

TEST_F(ServerRepositoryTest, PurgesAPrefixLiterally) {
  // "%" and "_" in a prefix match only themselves.
  for (const char* path : {"remote://1_/x", "remote://1%/y", "remote://12/z", "remote://1\\/w"})
    for (const char* table : {"queue_tracks", "offline_tracks", "library_cache"}) {
      const std::string p = std::string("'") + path + "'";
      // As a std::string, == compares the text; on two char pointers it would compare addresses.
      const std::string t = table;
      exec(*pool_,
           t == "queue_tracks" ? "INSERT INTO queue_tracks (queue_id, position, path, title) VALUES (" + p +
                                     ", 0, " + p + ", 't')"
           : t == "offline_tracks" ? "INSERT INTO offline_tracks (path, server_id) VALUES (" + p + ", 1)"
                                   : "INSERT INTO library_cache (path) VALUES (" + p + ")");
    }
  struct Case {
    const char* prefix;
    const char* left;  // in each of the three tables afterwards
  };
  // The cases build on each other, each running on what the one before left. As a wildcard, "_" in
  // the first prefix would also take 1%/y, 12/z and 1\/w, which must all remain.
  const Case cases[] = {
      {"remote://1_/", "remote://1%/y,remote://1/a,remote://1/b,remote://1/c,remote://12/z,remote://1\\/w"},
      {"remote://1%/", "remote://1/a,remote://1/b,remote://1/c,remote://12/z,remote://1\\/w"},
      {"remote://1\\/", "remote://1/a,remote://1/b,remote://1/c,remote://12/z"},
      {"remote://1/", "remote://12/z"},
  };
  for (const Case& c : cases) {
    auto tx = db::Transaction::begin_write(*pool_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(ServerRepository::purge_prefix(*tx, c.prefix));
    // left() reads through the pool and not through tx, so the purge has to be committed first.
    ASSERT_TRUE(tx->commit());
    for (const char* table : {"queue_tracks", "offline_tracks", "library_cache"})
      EXPECT_EQ(left(table), c.left) << c.prefix << " " << table;
  }
  EXPECT_EQ(left("track_liked"), "remote://1/a,remote://1/b,remote://1/c");
}

TEST_F(ServerRepositoryTest, ReadsTheOwnerOfAnAccount) {
  EXPECT_EQ(ServerRepository::profile_of(*pool_, 1).value(), 1);
  // The two lookups differ on an unknown account: profile_of succeeds with no value, while
  // profile_and_username returns a row-not-found error.
  EXPECT_EQ(ServerRepository::profile_of(*pool_, 2).value(), std::nullopt);
  EXPECT_EQ(ServerRepository::profile_and_username(*pool_, 1).value(),
            (std::pair<std::int64_t, std::string>{1, "u"}));
  auto missing = ServerRepository::profile_and_username(*pool_, 2);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_row_not_found());
}

}  // namespace
