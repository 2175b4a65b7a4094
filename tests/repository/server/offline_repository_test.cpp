/*
 * Runs OfflineRepository::list against a real database opened in a temporary folder and checks the
 * order and the decoded fields of what comes back. The fixture supplies two accounts, and the
 * tests add rows to offline_tracks with plain SQL, so the read is checked without any writing code
 * of the repository. The row decoder and the JSON form of OfflineItem are also tested on their
 * own.
 */
#include "repository/server/offline_repository.hpp"

#include <gtest/gtest.h>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::entity::server::OfflineItem;
using kal::repository::server::OfflineRepository;

class OfflineRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    kal::test::exec(*pool_,
                    "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES"
                    "  (3, 1, 'S', 'http://s', 'u'), (4, 1, 'T', 'http://t', 'u');");
  }
  void TearDown() override { pool_->close(); }

  // Declared before pool_ so that it is destroyed after it: the database file lies in this folder.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(OfflineRepositoryTest, ListsEveryAccountsTracksOldestFirst) {
  kal::test::exec(*pool_,
                  "INSERT INTO offline_tracks (path, server_id, file, size, added_at) VALUES"
                  "  ('remote://3/a', 3, '/cache/a.flac', 1234, '2026-01-02 00:00:00'),"
                  "  ('remote://4/b', 4, NULL, NULL, '2026-01-01 00:00:00'),"
                  "  ('remote://3/c', 3, '', NULL, '2026-01-03 00:00:00');");
  // Sorted by added_at, not by insertion: 4/b is from January 1, 3/a from the 2nd, 3/c from the
  // 3rd. An empty file text still counts as ready, since only NULL means pending.
  const OfflineItem expected[] = {
      {"remote://4/b", 4, false, std::nullopt},
      {"remote://3/a", 3, true, 1234},
      {"remote://3/c", 3, true, std::nullopt},
  };
  auto items = OfflineRepository::list(*pool_);
  ASSERT_TRUE(items) << items.error().text();
  // Must stop the test on a mismatch, because the loop indexes expected with the same i.
  ASSERT_EQ(items->size(), std::size(expected));
  for (std::size_t i = 0; i < items->size(); ++i) {
    EXPECT_EQ((*items)[i].path, expected[i].path);
    EXPECT_EQ((*items)[i].server_id, expected[i].server_id);
    EXPECT_EQ((*items)[i].ready, expected[i].ready);
    EXPECT_EQ((*items)[i].size, expected[i].size);
  }
}

TEST_F(OfflineRepositoryTest, AnEmptyTableGivesAnEmptyList) {
  auto items = OfflineRepository::list(*pool_);
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

TEST_F(OfflineRepositoryTest, AMissingColumnOrAValueThatDoesNotFitFailsTheRead) {
  // SQLite keeps 'big' as text in the size column, so the insert succeeds and the trouble shows
  // only on reading.
  kal::test::exec(*pool_,
                  "INSERT INTO offline_tracks (path, server_id, size) VALUES ('remote://3/a', 3, 'big')");
  struct Case {
    const char* sql;
    const char* error;
  };
  // The third query selects NULL as size so that the stored 'big' cannot fail before ready does.
  const Case cases[] = {
      {"SELECT path, server_id, file IS NOT NULL AS ready FROM offline_tracks", "size"},
      {"SELECT path, server_id, file IS NOT NULL AS ready, size FROM offline_tracks",
       "error occurred while decoding column \"size\""},
      {"SELECT path, server_id, 'yes' AS ready, NULL AS size FROM offline_tracks",
       "error occurred while decoding column \"ready\""},
  };
  for (const Case& c : cases) {
    auto items =
        db::Query(c.sql).fetch_all<OfflineItem>(*pool_, kal::repository::server::offline_item_from_row);
    ASSERT_FALSE(items) << c.sql;
    EXPECT_NE(items.error().text().find(c.error), std::string::npos) << items.error().text();
  }
  // One undecodable row fails the whole list; it is not skipped.
  EXPECT_FALSE(OfflineRepository::list(*pool_));
}

TEST(OfflineItemJson, HasEveryKeyInOrder) {
  struct JsonCase {
    OfflineItem item;
    const char* json;
  };
  const JsonCase cases[] = {
      {{"remote://4/b", 4, false, std::nullopt},
       R"({"path":"remote://4/b","server_id":4,"ready":false,"size":null})"},
      {{"remote://3/a", 3, true, 1234}, R"({"path":"remote://3/a","server_id":3,"ready":true,"size":1234})"},
  };
  for (const JsonCase& c : cases) {
    // The comparison is on dumped text, so key order counts, and a missing size must appear as
    // null.
    const kal::platform::json::Json json = c.item;
    EXPECT_EQ(json.dump(), c.json);
  }
}

}  // namespace
