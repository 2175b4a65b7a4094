/*
 * Follows rows of offline_tracks through OfflineTrackRepository on a real database: a path is
 * inserted as pending, gets its file and size, and is removed again. The listing of both accounts,
 * the row decoder and the JSON form of OfflineItem are checked beside that life cycle. Each
 * fixture test starts from a new temporary database that holds two accounts and no offline track.
 */
#include "repository/server/offline_track_repository.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::entity::server::OfflineItem;
using kal::repository::server::OfflineTrackRepository;

class OfflineTrackRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    // Accounts 3 and 4 are the ones named by server_id in the rows below.
    kal::test::exec(*pool_,
                    "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES"
                    "  (3, 1, 'S', 'http://s', 'u'), (4, 1, 'T', 'http://t', 'u');");
  }
  void TearDown() override { pool_->close(); }

  // Outlives pool_, since members are destroyed in reverse order and the open database is in this
  // folder.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(OfflineTrackRepositoryTest, ListsEveryAccountsTracksOldestFirst) {
  // The rows are inserted out of date order, so a list in insertion order would put 3/a first and
  // fail.
  kal::test::exec(*pool_,
                  "INSERT INTO offline_tracks (path, server_id, file, size, added_at) VALUES"
                  "  ('remote://3/a', 3, '/cache/a.flac', 1234, '2026-01-02 00:00:00'),"
                  "  ('remote://4/b', 4, NULL, NULL, '2026-01-01 00:00:00'),"
                  "  ('remote://3/c', 3, '', NULL, '2026-01-03 00:00:00');");
  const OfflineItem expected[] = {
      {"remote://4/b", 4, false, std::nullopt},
      {"remote://3/a", 3, true, 1234},
      {"remote://3/c", 3, true, std::nullopt},
  };
  auto items = OfflineTrackRepository::find_all(*pool_);
  ASSERT_TRUE(items) << items.error().text();
  ASSERT_EQ(items->size(), std::size(expected));
  for (std::size_t i = 0; i < items->size(); ++i) {
    EXPECT_EQ((*items)[i].path, expected[i].path);
    EXPECT_EQ((*items)[i].server_id, expected[i].server_id);
    EXPECT_EQ((*items)[i].ready, expected[i].ready);
    EXPECT_EQ((*items)[i].size, expected[i].size);
  }
}

TEST_F(OfflineTrackRepositoryTest, AddsPendingRowsFillsThemAndRemovesThem) {
  // The outer result tells whether the statement ran, the inner bool whether a row was added.
  auto first = OfflineTrackRepository::insert(*pool_, "remote://3/a", 3);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(*first);
  // Gives the row a fixed time while it is the only one in the table, so the check after the
  // repeated insert has a known value to compare.
  kal::test::exec(*pool_, "UPDATE offline_tracks SET added_at = '2026-01-01 00:00:00'");
  ASSERT_TRUE(OfflineTrackRepository::insert(*pool_, "remote://4/b", 4));
  // The same path under another account is no error: it answers false and changes nothing.
  auto again = OfflineTrackRepository::insert(*pool_, "remote://3/a", 4);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  // Account 3 and the fixed time are joined into one text, hence "3" directly followed by
  // "2026-01-01 00:00:00". An overwrite by the second insert would give a leading 4 or another
  // time.
  EXPECT_EQ(kal::test::text_of(
                *pool_, "SELECT server_id || added_at FROM offline_tracks WHERE path = 'remote://3/a'"),
            "32026-01-01 00:00:00");
  EXPECT_EQ(OfflineTrackRepository::pending_paths(*pool_).value(),
            (std::vector<std::string>{"remote://3/a", "remote://4/b"}));

  // A pending row and an unknown path (3/none below) both read as no file, so this answer alone
  // cannot tell them apart.
  EXPECT_EQ(OfflineTrackRepository::file_of(*pool_, "remote://3/a").value(), std::nullopt);
  // Setting the file is what takes the path off the pending list; 4/b stays on it.
  ASSERT_TRUE(OfflineTrackRepository::set_file(*pool_, "remote://3/a", "/o/3/a.flac", 77));
  EXPECT_EQ(OfflineTrackRepository::pending_paths(*pool_).value(),
            (std::vector<std::string>{"remote://4/b"}));
  EXPECT_EQ(OfflineTrackRepository::file_of(*pool_, "remote://3/a").value(), "/o/3/a.flac");
  EXPECT_EQ(OfflineTrackRepository::file_of(*pool_, "remote://3/none").value(), std::nullopt);

  // Removal hands back the deleted row, so the caller still learns its account and its file once
  // the row is gone. The condition checks both the result and the optional inside it.
  auto ready = OfflineTrackRepository::remove(*pool_, "remote://3/a");
  ASSERT_TRUE(ready && *ready);
  EXPECT_EQ((*ready)->server_id, 3);
  EXPECT_EQ((*ready)->file, "/o/3/a.flac");
  auto pending = OfflineTrackRepository::remove(*pool_, "remote://4/b");
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->file, std::nullopt);
  // Removing a path a second time succeeds with an empty optional rather than an error.
  auto absent = OfflineTrackRepository::remove(*pool_, "remote://4/b");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  EXPECT_EQ(kal::test::text_of(*pool_, "SELECT count(*) FROM offline_tracks"), "0");
}

TEST_F(OfflineTrackRepositoryTest, AnEmptyTableGivesAnEmptyList) {
  auto items = OfflineTrackRepository::find_all(*pool_);
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

TEST_F(OfflineTrackRepositoryTest, AMissingColumnOrAValueThatDoesNotFitFailsTheRead) {
  kal::test::exec(*pool_,
                  "INSERT INTO offline_tracks (path, server_id, size) VALUES ('remote://3/a', 3, 'big')");
  struct Case {
    const char* sql;
    const char* error;
  };
  // Each query breaks a single column: size left out, size holding text, then ready holding text.
  // The last one replaces the stored size by NULL so that ready is the only column that can fail.
  const Case cases[] = {
      {"SELECT path, server_id, file IS NOT NULL AS ready FROM offline_tracks", "size"},
      {"SELECT path, server_id, file IS NOT NULL AS ready, size FROM offline_tracks",
       "error occurred while decoding column \"size\""},
      {"SELECT path, server_id, 'yes' AS ready, NULL AS size FROM offline_tracks",
       "error occurred while decoding column \"ready\""},
  };
  for (const Case& c : cases) {
    // Calls the decoder through handwritten SQL, because the repository's own query offers no way
    // to leave a column out.
    auto items =
        db::Query(c.sql).fetch_all<OfflineItem>(*pool_, kal::repository::server::offline_item_from_row);
    ASSERT_FALSE(items) << c.sql;
    EXPECT_NE(items.error().text().find(c.error), std::string::npos) << items.error().text();
  }
  // The repository's own query meets the same 'big' and returns an error, not a shortened list.
  EXPECT_FALSE(OfflineTrackRepository::find_all(*pool_));
}

TEST(OfflineItemJson, HasEveryKeyInOrder) {
  struct JsonCase {
    OfflineItem item;
    const char* json;
  };
  // One item without a size and one with it: the key stays in both, as null or as the number.
  const JsonCase cases[] = {
      {{"remote://4/b", 4, false, std::nullopt},
       R"({"path":"remote://4/b","server_id":4,"ready":false,"size":null})"},
      {{"remote://3/a", 3, true, 1234}, R"({"path":"remote://3/a","server_id":3,"ready":true,"size":1234})"},
  };
  for (const JsonCase& c : cases) {
    const kal::platform::json::Json json = c.item;
    EXPECT_EQ(json.dump(), c.json);
  }
}

}  // namespace
