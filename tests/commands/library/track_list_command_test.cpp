// The track list and track detail commands, called through the dispatcher and
// the program's command table, on a migrated database file.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/library/catalogue_command_fixture.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "repository/library/track_rows.hpp"
#include "repository/library/track_seed.hpp"

namespace {

using kal::platform::json::Json;
using kal::test::exec;
using namespace std::chrono_literals;

// Library A holds three tracks chosen for their contrasts: "Rated" has an artist, album, cover,
// rating and custom tag, "Nobody" has no artist, and "Édith" starts with an accented letter. A
// second library stays empty. Tests that close the pool do so at their end, because later calls
// would get the closed error.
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
    // The id is kept because the track detail test asks for this track and checks its cover,
    // duration and rating.
    rated_ = seed_->track(lib_, {.title = "Rated", .artist_id = nina, .album_id = album, .track_number = 1,
                                 .tags = R"({"title":"Rated","custom_tags":[["MOOD","Calm"]]})", .duration = 245.0,
                                 .rating = 4.0})
                 .id;
    seed_->track(lib_, {.title = "Nobody", .tags = R"({"title":"Nobody"})"});
    seed_->track(lib_, {.title = "Édith", .artist_id = nina, .album_id = album, .track_number = 2,
                        .tags = R"({"title":"Édith","custom_tags":[]})"});
  }
  // Gives the answer's raw text, for checks on how it is written: once parsed, 4 and 4.0 compare
  // equal. A refused command throws, so the test stops with the command's name and error.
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
  // A library without tracks answers an empty array, not null or an error.
  EXPECT_EQ(text("get_tracks", R"({"libraryId":)" + std::to_string(empty_) + "}"), "[]");
  const std::string answer = text("get_tracks", R"({"libraryId":)" + lib() + "}");
  const Json rows = kal::platform::json::parse(answer).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["title"], "Nobody") << "no artist sorts first";
  EXPECT_EQ(rows[1]["title"], "Rated");
  EXPECT_EQ(rows[2]["title"], "Édith");
  // The tags key stays in each row with a null value, and is one of the 38 keys counted here.
  for (const auto& r : rows) {
    EXPECT_TRUE(r["tags"].is_null());
    EXPECT_EQ(r.size(), 38u);
  }
  // Whole-number floats must keep their ".0"; this can be seen in the text alone.
  EXPECT_NE(answer.find(R"("rating":4.0)"), std::string::npos);
  EXPECT_NE(answer.find(R"("duration":245.0)"), std::string::npos);
  // The id sent as a string is refused, not converted.
  EXPECT_EQ(error("get_tracks", R"({"libraryId":"1"})").find("invalid args `libraryId`"), 0u);
  state_.pool->close();
  EXPECT_EQ(error("get_tracks", R"({"libraryId":1})"), std::string("Failed to get tracks: ") + closed);
}

// The whole library as one joined statement sorted by SQL gives it, each row
// through the JSON dump: the answer's bytes must be these. Ties of the order
// fall to the main artist's id, the cache entry, the album, the sample rate,
// the last play and the row.
std::string joined_statement_answer(kal::platform::db::Pool& pool, std::int64_t library_id) {
  // Swaps the 15 characters of "lt.tags AS tags" for a NULL under the same name, so the column
  // keeps its place for the row reader while the tags come out null. If the select's wording
  // changes, find returns npos and replace throws, so the mismatch cannot pass unnoticed. The
  // closing rowid leaves no ties, which a comparison of bytes needs.
  static const std::string sql =
      std::string(kal::repository::library::TRACK_VIEW_SELECT).replace(
          std::string(kal::repository::library::TRACK_VIEW_SELECT).find("lt.tags AS tags"), 15, "NULL AS tags") +
      "\n" + std::string(kal::repository::library::TRACK_VIEW_FROM) +
      "\nWHERE lt.library_id = ? ORDER BY artist, album, disc_number, track_number, lt.artist_id, lt.cache_id, "
      "lt.library_album_id, lt.sample_rate, lt.last_played_at, lt.rowid";
  auto rows = kal::platform::db::Query(sql).bind(library_id).fetch_all<kal::mapper::library::TrackListView>(
      pool, kal::repository::library::TrackListViewReader{});
  // Throwing keeps a failed statement from being compared as if it were an answer.
  if (!rows) throw std::runtime_error(rows.error().text());
  std::string out = "[";
  for (const auto& row : *rows) {
    // The text is longer than "[" from the second row on, so a comma goes between rows and not
    // before the first.
    if (out.size() > 1) out += ',';
    kal::platform::json::Json j = row;
    out += j.dump();
  }
  return out + "]";
}

TEST_F(TrackCommandTest, GetTracksAnswersTheJoinedStatementsBytes) {
  // A larger catalogue joins the fixture's small library, so the comparison also covers rows
  // nobody picked by hand.
  kal::test::CatalogueSpec spec;
  spec.libraries = 2;
  spec.tracks_per_library = 150;
  spec.albums_per_library = 12;
  spec.artists = 14;
  spec.seed = 21;
  const auto cat = kal::test::generate_catalogue(*state_.pool, spec);
  const std::int64_t big = cat.libraries[0].id;
  auto& s = *seed_;
  // Two albums of one title by one artist, their tracks' numbers alike, and
  // tracks numbered only in their cache entry or not at all.
  const auto zoe = s.artist("Zoë"), emilie = s.artist("émilie"), ana = s.artist("Ana");
  s.link_artist(big, zoe);
  const auto first = s.album(big, zoe, "Suite", "/c/1.jpg", "/m/suite1");
  // Renamed to "Suite" by the SQL below, which gives the two albums the same title and artist.
  const auto second = s.album(big, zoe, "Suite II", {}, "/m/suite2");
  const auto lone = s.album(big, emilie, "Été");
  // "first 1" and "second 1" end up alike in artist, album title, disc and track number, so their
  // order rests on the tie-breaking keys after those.
  for (int n = 1; n <= 3; ++n) {
    s.track(big, {.title = "first " + std::to_string(n), .artist_id = zoe, .album_id = first, .track_number = n,
                  .path = "/m/suite1/" + std::to_string(n) + ".flac"});
    s.track(big, {.title = "second " + std::to_string(n), .artist_id = zoe, .album_id = second, .track_number = n,
                  .path = "/m/suite2/" + std::to_string(n) + ".flac"});
  }
  // Its disc number in the track row is set to NULL below, leaving the 2 in the cache entry as its
  // source.
  s.track(big, {.title = "numbered by cache", .artist_id = emilie, .album_id = lone, .cache_track_number = 2,
                .cache_disc_number = 2});
  // "unnumbered b" goes in before "unnumbered a", both without track numbers on the same album, so
  // neither the title nor a track number settles their order for the statement.
  s.track(big, {.title = "unnumbered b", .artist_id = emilie, .album_id = lone});
  s.track(big, {.title = "unnumbered a", .artist_id = emilie, .album_id = lone, .genre = "Jazz"});
  s.track(big, {.title = "no album", .artist_id = ana, .duration = 61.5, .rating = 3.5});
  // A track without a cache entry, for the case where that side of the join finds nothing.
  s.track(big, {.title = "nothing", .cache = false});
  // Quotes, a newline, a backslash and a non-ASCII letter: both sides must escape them in the same
  // way for the bytes to match.
  s.track(big, {.title = "ça \"quoted\"\n\\", .artist_id = ana, .extra_tags = R"({"MOOD":"Calm"})"});
  s.track(big, {.title = "remote", .artist_id = ana, .path = "remote://3/item-7"});
  // Adds the states the seeder calls above did not set: the shared title, a missing disc, play
  // data, a file in error, and a track whose file row does not exist. That last insert would break
  // a foreign key, so enforcement is off around it and back on afterwards.
  sql("UPDATE library_albums SET title = 'Suite' WHERE id = '" + second + "';"
      "UPDATE library_tracks SET disc_number = NULL WHERE title = 'numbered by cache';"
      "UPDATE library_tracks SET play_count = 4, last_played_at = '2026-03-01 10:00:00', favorite = 1 "
      "WHERE title = 'no album';"
      "UPDATE library_files SET status = 'error', is_available = 0, error_message = 'gone' WHERE path LIKE "
      "'remote://%';"
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized) "
      "VALUES ('orphan', " + std::to_string(big) + ", 'no such file', 'orphan', 'orphan');"
      "PRAGMA foreign_keys = ON;");

  // The mixed library, a purely generated one, the fixture's three tracks and the empty library,
  // whose answer must be "[]" from both sides.
  for (const std::int64_t library : {big, cat.libraries[1].id, lib_, empty_}) {
    SCOPED_TRACE(library);
    const std::string want = joined_statement_answer(*state_.pool, library);
    EXPECT_EQ(text("get_tracks", R"({"libraryId":)" + std::to_string(library) + "}"), want);
  }
  // Guards the setup: 150 generated, 6 on the two suites, 3 on "Été", 4 without an album and the
  // orphan make 164. It counts track rows, whether or not the list shows them.
  EXPECT_EQ(value("SELECT count(*) FROM library_tracks WHERE library_id = " + std::to_string(big)), "164");
}

TEST_F(TrackCommandTest, GetTracksPaginatedAnswersThePageAndTheTotal) {
  // Two of three rows fit the page while the total still says 3. "Édith" is the one cut off, as É
  // sorts after the plain letters here.
  const std::string answer = text("get_tracks_paginated",
                                  R"({"libraryId":)" + lib() + R"(,"offset":0,"limit":2,"sortBy":"title"})");
  const Json page = kal::platform::json::parse(answer).value();
  // The order of the keys is part of the answer: tracks first, then total.
  EXPECT_EQ(page.begin().key(), "tracks");
  EXPECT_EQ(page.size(), 2u);
  EXPECT_EQ(page["total"], 3);
  ASSERT_EQ(page["tracks"].size(), 2u);
  EXPECT_EQ(page["tracks"][0]["title"], "Nobody");
  EXPECT_EQ(page["tracks"][1]["title"], "Rated");
  // Unlike get_tracks, a page carries the tags, as a string holding JSON text rather than as a
  // nested object.
  EXPECT_EQ(page["tracks"][1]["tags"], R"({"title":"Rated","custom_tags":[["MOOD","Calm"]]})");
  EXPECT_NE(answer.find(R"("rating":4.0)"), std::string::npos);

  // The lower-case "édi" must find "Édith", although SQLite's own LIKE ignores case for ASCII
  // letters alone. The null and false filters must narrow nothing, and the total counts the
  // matches, not the library.
  const Json searched =
      ok("get_tracks_paginated", R"({"libraryId":)" + lib() +
                                     R"(,"offset":0,"limit":10,"filter":"édi","missingCover":null,)"
                                     R"("quality":null,"favorites":false,"genre":null})");
  EXPECT_EQ(searched["total"], 1);
  EXPECT_EQ(searched["tracks"][0]["title"], "Édith");

  // Sorted by a custom tag, downwards, the one track that has MOOD comes ahead of those without
  // it.
  const Json mood = ok("get_tracks_paginated", R"({"libraryId":)" + lib() +
                                                   R"(,"offset":0,"limit":-1,"sortBy":"tag:custom:MOOD","sortDir":"desc"})");
  EXPECT_EQ(mood["tracks"][0]["title"], "Rated");

  // This sort key passes the argument check and fails in the database, so the command's prefix is
  // followed by the database error. Just the start is compared, leaving the rest of the message
  // free.
  EXPECT_EQ(error("get_tracks_paginated", R"({"libraryId":)" + lib() + R"(,"offset":0,"limit":5,"sortBy":"tag:["})")
                .rfind("Failed to get tracks: error returned from database: (code: 1) ", 0),
            0u);
  // 2.0 is refused although its value is whole: the limit must be written as an integer.
  EXPECT_EQ(error("get_tracks_paginated", R"({"libraryId":1,"offset":0,"limit":2.0})").find("invalid args `limit`"),
            0u);
  // Limit has no default. The sort and filter keys are also absent here, yet the error names
  // limit, and the last call of this test gets past the arguments without them.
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
  // Paths and seeding order both contradict the track numbers: I-3 has the lowest path, I-1 the
  // highest, and II-1 is seeded first. An order taken from either would fail.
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
  // Discs come first, so II-1 is last despite its track number 1. Track 10 follows 3, which a text
  // sort would reverse. I-2a and I-2b share disc and track, and I-2a leads although it was seeded
  // later.
  const std::vector<std::string> want = {"I-1", "I-2a", "I-2b", "I-3", "I-10", "II-1"};
  // A descending sort may turn the artists or albums around, but the tracks inside the album must
  // stay ascending.
  for (const char* sort : {"artist", "album"})
    for (const char* dir : {"asc", "desc"}) {
      SCOPED_TRACE(std::string(sort) + " " + dir);
      const Json page = ok("get_tracks_paginated", R"({"libraryId":)" + lib() + R"(,"sortBy":")" + sort +
                                                       R"(","sortDir":")" + dir +
                                                       R"(","filter":null,"missingCover":false,"quality":null,)"
                                                       R"("favorites":false,"genre":null,"offset":0,"limit":1000})");
      std::vector<std::string> queued;
      // The fixture's own tracks are on the page too, so the album's rows are picked out in page
      // order.
      for (const auto& row : page["tracks"])
        if (row["album"] == "Suite") queued.push_back(row["title"].get<std::string>());
      EXPECT_EQ(queued, want);
    }
}

TEST_F(TrackCommandTest, GetTrackLetterOffsets) {
  // Each offset is the row where a letter's titles begin. "Édith" is filed under E yet sits at
  // offset 2, behind R: the accent is removed for the letter but not for the sort.
  const Json index = ok("get_track_letter_offsets", R"({"libraryId":)" + lib() + "}");
  EXPECT_EQ(index.dump(), R"([{"letter":"N","offset":0},{"letter":"R","offset":1},{"letter":"E","offset":2}])");
  // Offsets count within the filtered, reversed list. "Édith" has no "a" in its title and still
  // matches, so the filter looks beyond titles; "Nobody" is gone.
  EXPECT_EQ(ok("get_track_letter_offsets", R"({"libraryId":)" + lib() + R"(,"sortDir":"desc","filter":"a"})").dump(),
            R"([{"letter":"E","offset":0},{"letter":"R","offset":1}])");
  state_.pool->close();
  EXPECT_EQ(error("get_track_letter_offsets", R"({"libraryId":1})"),
            std::string("Failed to get letter offsets: ") + closed);
}

TEST_F(TrackCommandTest, GetTrackAnswersOneTrackInFull) {
  const std::string answer = text("get_track", R"({"libraryTrackId":")" + rated_ + R"("})");
  const Json d = kal::platform::json::parse(answer).value();
  // Also 38 keys, as in the list, but a different set: tags is absent here, not null.
  EXPECT_EQ(d.size(), 38u);
  EXPECT_EQ(d.begin().key(), "id");
  EXPECT_EQ(d["id"], rated_);
  EXPECT_EQ(d["library_id"], lib_);
  EXPECT_EQ(d["artist"], "Nina");
  EXPECT_EQ(d["cover_url"], "/covers/a.jpg");
  EXPECT_FALSE(d.contains("tags"));
  EXPECT_NE(answer.find(R"("duration":245.0)"), std::string::npos);
  EXPECT_NE(answer.find(R"("rating":4.0)"), std::string::npos);
  // An unknown id is an error, unlike the lists, which answer an empty array for an empty library.
  EXPECT_EQ(error("get_track", R"({"libraryTrackId":"nope"})"),
            "Failed to get track : no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(error("get_track", R"({"libraryTrackId":7})").find("invalid args `libraryTrackId`"), 0u);
  state_.pool->close();
  EXPECT_EQ(error("get_track", R"({"libraryTrackId":"x"})"), std::string("Failed to get track : ") + closed);
}

}  // namespace
