// The track list and track detail commands, called through the dispatcher and
// the program's command table, on a migrated database file.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/library/catalogue_command_fixture.hpp"
#include "platform/json/text.hpp"
#include "repository/library/track_seed.hpp"

namespace {

using kal::platform::json::Json;
using kal::test::exec;
using namespace std::chrono_literals;

class TrackCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  TrackCommandTest() : CatalogueCommandTest(60s) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    seed_.emplace(*state_.pool);
    lib_ = seed_->library("A");
    empty_ = seed_->library("Vide");
    const auto nina = seed_->artist("Nina");
    seed_->link_artist(lib_, nina);
    const auto album = seed_->album(lib_, nina, "Album", "/covers/a.jpg");
    rated_ = seed_->track(lib_, {.title = "Rated", .artist_id = nina, .album_id = album, .track_number = 1,
                                 .tags = R"({"title":"Rated","custom_tags":[["MOOD","Calm"]]})", .duration = 245.0,
                                 .rating = 4.0})
                 .id;
    seed_->track(lib_, {.title = "Nobody", .tags = R"({"title":"Nobody"})"});
    seed_->track(lib_, {.title = "Édith", .artist_id = nina, .album_id = album, .track_number = 2,
                        .tags = R"({"title":"Édith","custom_tags":[]})"});
  }
  std::string text(std::string name, std::string args) {
    auto r = call(name, args);
    if (!r) throw std::runtime_error(name + ": " + r.error());
    return *r;
  }
  std::string lib() const { return std::to_string(lib_); }

  std::optional<kal::test::TrackSeeder> seed_;
  std::int64_t lib_ = 0, empty_ = 0;
  std::string rated_;
};

TEST_F(TrackCommandTest, GetTracksAnswersTheWholeLibraryWithoutTags) {
  EXPECT_EQ(text("get_tracks", R"({"libraryId":)" + std::to_string(empty_) + "}"), "[]");
  const std::string answer = text("get_tracks", R"({"libraryId":)" + lib() + "}");
  const Json rows = kal::platform::json::parse(answer).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["title"], "Nobody") << "no artist sorts first";
  EXPECT_EQ(rows[1]["title"], "Rated");
  EXPECT_EQ(rows[2]["title"], "Édith");
  for (const auto& r : rows) {
    EXPECT_TRUE(r["tags"].is_null());
    EXPECT_EQ(r.size(), 38u);
  }
  EXPECT_NE(answer.find(R"("rating":4.0)"), std::string::npos);
  EXPECT_NE(answer.find(R"("duration":245.0)"), std::string::npos);
  EXPECT_EQ(error("get_tracks", R"({"libraryId":"1"})").find("invalid args `libraryId`"), 0u);
  state_.pool->close();
  EXPECT_EQ(error("get_tracks", R"({"libraryId":1})"), std::string("Failed to get tracks: ") + closed);
}

TEST_F(TrackCommandTest, GetTracksPaginatedAnswersThePageAndTheTotal) {
  const std::string answer = text("get_tracks_paginated",
                                  R"({"libraryId":)" + lib() + R"(,"offset":0,"limit":2,"sortBy":"title"})");
  const Json page = kal::platform::json::parse(answer).value();
  EXPECT_EQ(page.begin().key(), "tracks");
  EXPECT_EQ(page.size(), 2u);
  EXPECT_EQ(page["total"], 3);
  ASSERT_EQ(page["tracks"].size(), 2u);
  EXPECT_EQ(page["tracks"][0]["title"], "Nobody");
  EXPECT_EQ(page["tracks"][1]["title"], "Rated");
  EXPECT_EQ(page["tracks"][1]["tags"], R"({"title":"Rated","custom_tags":[["MOOD","Calm"]]})");
  EXPECT_NE(answer.find(R"("rating":4.0)"), std::string::npos);

  const Json searched =
      ok("get_tracks_paginated", R"({"libraryId":)" + lib() +
                                     R"(,"offset":0,"limit":10,"filter":"édi","missingCover":null,)"
                                     R"("quality":null,"favorites":false,"genre":null})");
  EXPECT_EQ(searched["total"], 1);
  EXPECT_EQ(searched["tracks"][0]["title"], "Édith");

  const Json mood = ok("get_tracks_paginated", R"({"libraryId":)" + lib() +
                                                   R"(,"offset":0,"limit":-1,"sortBy":"tag:custom:MOOD","sortDir":"desc"})");
  EXPECT_EQ(mood["tracks"][0]["title"], "Rated");

  EXPECT_EQ(error("get_tracks_paginated", R"({"libraryId":)" + lib() + R"(,"offset":0,"limit":5,"sortBy":"tag:["})")
                .rfind("Failed to get tracks: error returned from database: (code: 1) ", 0),
            0u);
  EXPECT_EQ(error("get_tracks_paginated", R"({"libraryId":1,"offset":0,"limit":2.0})").find("invalid args `limit`"),
            0u);
  EXPECT_EQ(error("get_tracks_paginated", R"({"libraryId":1,"offset":0})"),
            "invalid args `limit` for command `get_tracks_paginated`: command get_tracks_paginated missing required "
            "key limit");
  state_.pool->close();
  EXPECT_EQ(error("get_tracks_paginated", R"({"libraryId":1,"offset":0,"limit":5})"),
            std::string("Failed to get tracks: ") + closed);
}

// What "Play all" of the track list queues: the page it asks for (the first
// 1000 rows in the list's order) holds an album in its track order under the
// artist and album sorts, either way, whatever order its files came in.
TEST_F(TrackCommandTest, PlayAllPageHoldsAnAlbumInTrackOrder) {
  const auto ines = seed_->artist("Inès");
  const auto suite = seed_->album(lib_, ines, "Suite", {}, "/m/suite");
  const struct {
    const char* title;
    std::optional<std::int32_t> track;
    std::int32_t disc;
    const char* path;
  } files[] = {
      {"II-1", 1, 2, "/m/suite/01.flac"}, {"I-10", 10, 1, "/m/suite/02.flac"}, {"I-2b", 2, 1, "/m/suite/a.flac"},
      {"I-3", 3, 1, "/m/suite/00.flac"},  {"I-2a", 2, 1, "/m/suite/0a.flac"},  {"I-1", 1, 1, "/m/suite/99.flac"},
  };
  for (const auto& f : files)
    seed_->track(lib_, {.title = f.title, .artist_id = ines, .album_id = suite, .track_number = f.track,
                        .disc_number = f.disc, .path = std::string(f.path)});
  const std::vector<std::string> want = {"I-1", "I-2a", "I-2b", "I-3", "I-10", "II-1"};
  for (const char* sort : {"artist", "album"})
    for (const char* dir : {"asc", "desc"}) {
      SCOPED_TRACE(std::string(sort) + " " + dir);
      const Json page = ok("get_tracks_paginated", R"({"libraryId":)" + lib() + R"(,"sortBy":")" + sort +
                                                       R"(","sortDir":")" + dir +
                                                       R"(","filter":null,"missingCover":false,"quality":null,)"
                                                       R"("favorites":false,"genre":null,"offset":0,"limit":1000})");
      std::vector<std::string> queued;
      for (const auto& row : page["tracks"])
        if (row["album"] == "Suite") queued.push_back(row["title"].get<std::string>());
      EXPECT_EQ(queued, want);
    }
}

TEST_F(TrackCommandTest, GetTrackLetterOffsets) {
  const Json index = ok("get_track_letter_offsets", R"({"libraryId":)" + lib() + "}");
  EXPECT_EQ(index.dump(), R"([{"letter":"N","offset":0},{"letter":"R","offset":1},{"letter":"E","offset":2}])");
  EXPECT_EQ(ok("get_track_letter_offsets", R"({"libraryId":)" + lib() + R"(,"sortDir":"desc","filter":"a"})").dump(),
            R"([{"letter":"E","offset":0},{"letter":"R","offset":1}])");
  state_.pool->close();
  EXPECT_EQ(error("get_track_letter_offsets", R"({"libraryId":1})"),
            std::string("Failed to get letter offsets: ") + closed);
}

TEST_F(TrackCommandTest, GetTrackAnswersOneTrackInFull) {
  const std::string answer = text("get_track", R"({"libraryTrackId":")" + rated_ + R"("})");
  const Json d = kal::platform::json::parse(answer).value();
  EXPECT_EQ(d.size(), 38u);
  EXPECT_EQ(d.begin().key(), "id");
  EXPECT_EQ(d["id"], rated_);
  EXPECT_EQ(d["library_id"], lib_);
  EXPECT_EQ(d["artist"], "Nina");
  EXPECT_EQ(d["cover_url"], "/covers/a.jpg");
  EXPECT_FALSE(d.contains("tags"));
  EXPECT_NE(answer.find(R"("duration":245.0)"), std::string::npos);
  EXPECT_NE(answer.find(R"("rating":4.0)"), std::string::npos);
  EXPECT_EQ(error("get_track", R"({"libraryTrackId":"nope"})"),
            "Failed to get track : no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(error("get_track", R"({"libraryTrackId":7})").find("invalid args `libraryTrackId`"), 0u);
  state_.pool->close();
  EXPECT_EQ(error("get_track", R"({"libraryTrackId":"x"})"), std::string("Failed to get track : ") + closed);
}

}  // namespace
