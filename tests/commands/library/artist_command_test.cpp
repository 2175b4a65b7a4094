// get_similar_artists and get_track_artists, called through the dispatcher
// and the program's command table, on a database seeded by the catalogue
// generator.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "commands/library/catalogue_command_fixture.hpp"
#include "platform/json/text.hpp"

namespace {

using kal::platform::json::Json;
using kal::test::exec;
using kal::test::text_of;
using namespace std::chrono_literals;

// Seeds a fresh catalogue for each test, sends JSON arguments to the two commands and compares the
// answers with the ids the generator returned or with rows read by SQL. SetUp gives all albums one
// genre in two spellings, so the similar-artist test has more candidates than the default limit.
// The error test walks a table of bad arguments first and closes the pool afterwards, because its
// last two calls must fail in the database and not while the arguments are read. The credits test
// deletes a row at its end for the same reason: its loop needs the catalogue intact.
class ArtistCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  ArtistCommandTest() : CatalogueCommandTest(60s) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = 150;
    spec.albums_per_library = 30;
    spec.artists = 24;
    spec.featured_every = 3;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    lib_ = std::to_string(cat_.libraries[0].id);
    // Every album of one genre: each owner is similar to every other.
    exec(*state_.pool, "UPDATE library_albums SET genre = 'Électro'");
    // Rows with an even rowid get the upper-case spelling. The limit -1 case expects all other
    // owners, so the genre match has to fold É as well as the ASCII letters.
    exec(*state_.pool, "UPDATE library_albums SET genre = 'ÉLECTRO' WHERE rowid % 2 = 0");
  }
  kal::test::Catalogue cat_;
  std::string lib_;
};

TEST_F(ArtistCommandTest, GetSimilarArtistsAnswersArtistListRecords) {
  const std::string reference = cat_.libraries[0].albums[0].artist_id;
  const std::string owners = text_of(*state_.pool, "SELECT COUNT(DISTINCT artist_id) FROM library_albums");
  // Twelve owners leave at least 11 besides the reference, so an answer of 10 shows that the limit
  // cut the list.
  ASSERT_GT(std::stoi(owners), 11) << "more similar artists than the default limit";
  // The object is left open on purpose: the extra text of a case closes it, with "}" alone or with
  // a limit before the brace.
  const std::string args = R"({"libraryId":)" + lib_ + R"(,"artistId":")" + reference + R"(")";

  // {extra arguments, expected size}
  const std::pair<std::string, std::size_t> cases[] = {
      {"}", 10},  // absent: 10
      {R"(,"limit":null})", 10},
      {R"(,"limit":0})", 0},
      {R"(,"limit":3})", 3},
      {R"(,"limit":-1})", static_cast<std::size_t>(std::stoi(owners) - 1)},
  };
  for (const auto& [extra, size] : cases) {
    const Json list = ok("get_similar_artists", args + extra);
    ASSERT_TRUE(list.is_array()) << extra;
    EXPECT_EQ(list.size(), size) << extra;
    std::set<std::string> ids;
    for (const Json& a : list) {
      EXPECT_EQ(keys(a), (std::vector<std::string>{"id", "name", "total_albums", "total_tracks",
                                                   "total_duration", "thumbnail_path"}));
      EXPECT_NE(a["id"], reference);
      // insert().second is false for an id already seen, so an artist with several matching albums
      // must be listed once.
      EXPECT_TRUE(ids.insert(a["id"].get<std::string>()).second);
      EXPECT_GE(a["total_albums"].get<std::int64_t>(), 1);
      EXPECT_EQ(a["total_duration"], 0.0);
      EXPECT_TRUE(a["thumbnail_path"].is_null() || a["thumbnail_path"].is_string());
    }
  }
  // An unknown library is answered with an empty array, not with an error.
  EXPECT_EQ(ok("get_similar_artists", R"({"libraryId":999,"artistId":")" + reference + R"("})").dump(), "[]");
}

// {arguments, error}
struct ErrorCase {
  const char* command;
  const char* args;
  const char* error;
};

// A missing key and a wrong type give different texts, and the string "1" is not converted to a
// number. The texts are compared whole.
const ErrorCase argument_errors[] = {
    {"get_similar_artists", R"({"artistId":"x"})",
     "invalid args `libraryId` for command `get_similar_artists`: command get_similar_artists missing "
     "required key "
     "libraryId"},
    {"get_similar_artists", R"({"libraryId":1})",
     "invalid args `artistId` for command `get_similar_artists`: command get_similar_artists missing "
     "required key "
     "artistId"},
    {"get_similar_artists", R"({"libraryId":"1","artistId":"x"})",
     "invalid args `libraryId` for command `get_similar_artists`: invalid type: string \"1\", expected i64"},
    {"get_similar_artists", R"({"libraryId":1,"artistId":"x","limit":"ten"})",
     "invalid args `limit` for command `get_similar_artists`: invalid type: string \"ten\", expected i64"},
    {"get_track_artists", R"({})",
     "invalid args `trackId` for command `get_track_artists`: command get_track_artists missing required key "
     "trackId"},
    {"get_track_artists", R"({"trackId":7})",
     "invalid args `trackId` for command `get_track_artists`: invalid type: integer `7`, expected a string"},
};

TEST_F(ArtistCommandTest, ArgumentAndDatabaseErrors) {
  for (const ErrorCase& c : argument_errors) EXPECT_EQ(error(c.command, c.args), c.error) << c.args;
  // Has to follow the argument cases. From here well-formed arguments get as far as the database,
  // and the command's own prefix comes before the pool's message.
  state_.pool->close();
  EXPECT_EQ(error("get_similar_artists", R"({"libraryId":1,"artistId":"x"})"),
            std::string("Failed to get similar artists: ") + closed);
  EXPECT_EQ(error("get_track_artists", R"({"trackId":"x"})"),
            std::string("Failed to get track artists: ") + closed);
}

TEST_F(ArtistCommandTest, GetTrackArtistsListsTheCreditsInLinkOrder) {
  for (const auto& track : cat_.libraries[0].tracks) {
    const Json list = ok("get_track_artists", R"({"trackId":")" + track.id + R"("})");
    // The main artist comes first and the featured one, if there is one, second; the loop below
    // compares by index, so order counts.
    std::vector<std::string> want{track.artist_id};
    if (track.featured_artist_id) want.push_back(*track.featured_artist_id);
    ASSERT_EQ(list.size(), want.size()) << track.id;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(keys(list[i]), (std::vector<std::string>{"artist_id", "library_artist_id", "name"}));
      EXPECT_EQ(list[i]["artist_id"], want[i]);
      EXPECT_TRUE(list[i]["library_artist_id"].is_string());
      EXPECT_EQ(list[i]["name"],
                text_of(*state_.pool, "SELECT name FROM artists WHERE id = '" + want[i] + "'"));
    }
  }
  // An artist without a row in the track's library: null.
  const auto& track = cat_.libraries[0].tracks[0];
  // Removes the library's row for the artist but not the link or the artist itself, so the credit
  // is still listed, with null for the library id. The loop above expects strings there and must
  // run before this.
  exec(*state_.pool, "DELETE FROM library_artists WHERE artist_id = '" + track.artist_id + "'");
  const Json list = ok("get_track_artists", R"({"trackId":")" + track.id + R"("})");
  EXPECT_TRUE(list[0]["library_artist_id"].is_null());
  EXPECT_EQ(ok("get_track_artists", R"({"trackId":"no-such-track"})").dump(), "[]");
}

}  // namespace
