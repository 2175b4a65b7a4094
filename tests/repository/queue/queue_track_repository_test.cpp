/*
 * Checks how queue rows become QueueTrack records and how those become JSON. The fixture opens a
 * migrated database with two cached tracks; the tests insert queue rows and read them by profile,
 * where gaps in a row are filled from the cache entry of the same path. Other tests make sure that
 * a value of the wrong type or size, or a column absent from the result, fails the read as a whole
 * and is named in the error. The last test needs no database and compares the written JSON as
 * text, key order included.
 */
#include "repository/queue/queue_track_repository.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::entity::queue::QueueTrack;
using kal::repository::queue::QueueTrackRepository;

class QueueTrackRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    // The first cached track has every value and the second has none but its path, so a cache
    // entry that exists but has nothing to give is covered too.
    kal::test::exec(*pool_,
                    "INSERT INTO profil (id, name) VALUES (2, 'P2');"
                    "INSERT INTO queue_state (profil_id) VALUES (2);"
                    "INSERT INTO library_cache (path, title, artist, duration, thumbnail_path) VALUES"
                    "  ('/m/a.flac', 'Cache A', 'Cache artist', 200.5, '/t/a.jpg'),"
                    "  ('/m/b.flac', NULL, NULL, NULL, NULL);");
  }
  void TearDown() override { pool_->close(); }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

// {queue row as stored} -> the record read back.
struct Case {
  // Columns left out of the insert take their defaults; the expected records have profil_id 1 for
  // that reason.
  const char* row;  // queue_id, position, path, title, artist, duration, cover
  QueueTrack expected;
};

// Each field is completed by itself: q4 keeps its own title and duration and takes artist and
// cover from the cache. An empty title and 'Inconnu' both count as missing, so q1 and q2 become
// Cache A. With no cached title to use, the stored one stays: q3 keeps 'Inconnu' and q5 the empty
// text.
const Case cases[] = {
    // Read back in position order, whatever the insertion order.
    {"('q1', 2, '/m/a.flac', '', NULL, NULL, NULL)",
     {"q1", 1, 2, "/m/a.flac", "Cache A", "Cache artist", 200.5, "/t/a.jpg"}},
    {"('q2', 0, '/m/a.flac', 'Inconnu', 'Own', 10, '/c.jpg')",
     {"q2", 1, 0, "/m/a.flac", "Cache A", "Own", 10.0, "/c.jpg"}},
    {"('q3', 1, '/m/none.flac', 'Inconnu', NULL, NULL, NULL)",
     {"q3", 1, 1, "/m/none.flac", "Inconnu", std::nullopt, std::nullopt, std::nullopt}},
    {"('q4', 3, '/m/a.flac', 'Mine', NULL, 3.25, NULL)",
     {"q4", 1, 3, "/m/a.flac", "Mine", "Cache artist", 3.25, "/t/a.jpg"}},
    {"('q5', 4, '/m/b.flac', '', NULL, NULL, NULL)",
     {"q5", 1, 4, "/m/b.flac", "", std::nullopt, std::nullopt, std::nullopt}},
};

TEST_F(QueueTrackRepositoryTest, ReadsAProfilesEntriesCompletedFromTheCache) {
  for (const Case& c : cases)
    kal::test::exec(
        *pool_, std::string("INSERT INTO queue_tracks (queue_id, position, path, title, artist, duration, "
                            "cover) VALUES ") +
                    c.row);
  // A row of another profile, at a position that profile 1 also uses; it must not show up in the
  // first read.
  kal::test::exec(*pool_,
                  "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) "
                  "VALUES ('other', 2, 0, '/m/a.flac', '')");

  auto tracks = QueueTrackRepository::get_queue_tracks_by_profile_id(*pool_, 1);
  ASSERT_TRUE(tracks) << tracks.error().text();
  // Stops on a wrong count, since the loop below uses the same index for order.
  ASSERT_EQ(tracks->size(), std::size(cases));
  // The queue ids by position 0 to 4.
  const char* order[] = {"q2", "q3", "q1", "q4", "q5"};
  for (std::size_t i = 0; i < tracks->size(); ++i) {
    const QueueTrack& got = (*tracks)[i];
    // Has to stop the test on a mismatch: a queue_id known from order is sure to be among the
    // cases, so find_if below cannot return the end.
    ASSERT_EQ(got.queue_id, order[i]);
    const QueueTrack& want = std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) {
                               return c.expected.queue_id == got.queue_id;
                             })->expected;
    EXPECT_EQ(got.profil_id, want.profil_id) << got.queue_id;
    EXPECT_EQ(got.position, want.position) << got.queue_id;
    EXPECT_EQ(got.path, want.path) << got.queue_id;
    EXPECT_EQ(got.title, want.title) << got.queue_id;
    EXPECT_EQ(got.artist, want.artist) << got.queue_id;
    EXPECT_EQ(got.duration, want.duration) << got.queue_id;
    EXPECT_EQ(got.cover, want.cover) << got.queue_id;
  }

  auto other = QueueTrackRepository::get_queue_tracks_by_profile_id(*pool_, 2);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->size(), 1u);
  EXPECT_EQ((*other)[0].title, "Cache A");
  EXPECT_EQ((*other)[0].profil_id, 2);
}

// A value that does not fit its field fails the whole read.
TEST_F(QueueTrackRepositoryTest, AValueThatDoesNotFitFailsTheRead) {
  struct Bad {
    const char* row;
    const char* column;
  };
  // 3000000000 is above 2147483647, the largest signed 32-bit value. The other two put text where
  // a number belongs and a blob where text belongs.
  const Bad bad[] = {
      {"('big', 3000000000, '/a', 't', NULL, NULL, NULL)", "position"},
      {"('text', 0, '/a', 't', NULL, 'long', NULL)", "duration"},
      {"('blob', 0, '/a', 't', x'00', NULL, NULL)", "artist"},
  };
  for (const Bad& b : bad) {
    // Starts each case afresh, so the error can come from no row but the one under test.
    kal::test::exec(*pool_, "DELETE FROM queue_tracks");
    // The valid row at position 1 sorts before 'big' and after the other two. In either order the
    // read must fail and not return the valid row alone.
    kal::test::exec(
        *pool_, std::string("INSERT INTO queue_tracks (queue_id, position, path, title, artist, duration, "
                            "cover) VALUES ('fine', 1, '/b', 't', NULL, NULL, NULL), ") +
                    b.row);
    auto tracks = QueueTrackRepository::get_queue_tracks_by_profile_id(*pool_, 1);
    ASSERT_FALSE(tracks) << b.column;
    EXPECT_NE(
        tracks.error().text().find(std::string("error occurred while decoding column \"") + b.column + "\""),
        std::string::npos)
        << tracks.error().text();
  }
}

TEST_F(QueueTrackRepositoryTest, AMissingColumnFailsTheRead) {
  kal::test::exec(*pool_,
                  "INSERT INTO queue_tracks (queue_id, position, path, title) VALUES ('q', 0, '/a', 't')");
  // Uses its own statement, without cover, and hands the rows to queue_track_from_row. An absent
  // column must be an error, unlike a NULL cover, which reads as no value.
  auto tracks =
      db::Query("SELECT queue_id, profil_id, position, path, title, artist, duration FROM queue_tracks")
          .fetch_all<QueueTrack>(*pool_, kal::repository::queue::queue_track_from_row);
  ASSERT_FALSE(tracks);
  EXPECT_NE(tracks.error().text().find("cover"), std::string::npos) << tracks.error().text();
}

TEST(QueueTrackJson, HasEveryKeyInOrder) {
  struct JsonCase {
    QueueTrack track;
    const char* json;
  };
  // JSON has no form for NaN or infinity, so such a duration is written as null, just like a
  // missing one. The position -1 goes out unchanged.
  const JsonCase json_cases[] = {
      {{"q", 1, 0, "/p", "t", std::nullopt, std::nullopt, std::nullopt},
       R"({"queueId":"q","profilId":1,"position":0,"path":"/p","title":"t","artist":null,"duration":null,"cover":null})"},
      {{"q", 7, -1, "/p", "t", "a", 200.5, "/c.jpg"},
       R"({"queueId":"q","profilId":7,"position":-1,"path":"/p","title":"t","artist":"a","duration":200.5,"cover":"/c.jpg"})"},
      {{"q", 1, 0, "/p", "t", "a", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
       R"({"queueId":"q","profilId":1,"position":0,"path":"/p","title":"t","artist":"a","duration":null,"cover":null})"},
      {{"q", 1, 0, "/p", "t", "a", std::numeric_limits<double>::infinity(), std::nullopt},
       R"({"queueId":"q","profilId":1,"position":0,"path":"/p","title":"t","artist":"a","duration":null,"cover":null})"},
  };
  for (const JsonCase& c : json_cases) {
    const kal::platform::json::Json json = c.track;
    EXPECT_EQ(json.dump(), c.json);
  }
}

}  // namespace
