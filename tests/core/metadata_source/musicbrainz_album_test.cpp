// MusicBrainz releases read whole and the release and recording searches,
// against the fake catalogue on loopback.
#include "core/metadata_source/musicbrainz_album.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/json/json.hpp"
#include "platform/text/percent.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"

namespace {

namespace mb = kal::core::metadata_source::musicbrainz;
namespace ms = kal::core::metadata_source;
using kal::helper::task::Throttle;
using kal::platform::json::Json;
using namespace std::chrono_literals;

// Cover addresses are compared as text in these tests. The .test domain is reserved and does not
// resolve, so nothing can be fetched from it by accident.
constexpr const char* caa = "https://caa.test";
// The query expected on a release read, compared character by character, so the order of the
// values matters too.
constexpr const char* inc =
    "inc=recordings+artist-credits+genres+release-groups+recording-level-rels+work-rels+work-level-rels+"
    "artist-rels"
    "&fmt=json";

// A credit with a single name and nothing joined after it.
Json credit(const std::string& name) {
  return Json::array({{{"name", name}, {"joinphrase", ""}}});
}

// Track i gets the title prefix + i, a length of i seconds and the recording id prefix-rec-i. The
// tracks have no credit of their own, so their artist has to come from the release.
Json medium(int position, int tracks, const std::string& prefix) {
  Json list = Json::array();
  for (int i = 1; i <= tracks; ++i)
    list.push_back({{"position", i},
                    {"title", prefix + std::to_string(i)},
                    {"length", 1000 * i},
                    {"recording", {{"id", prefix + "-rec-" + std::to_string(i)}}}});
  return {{"position", position}, {"format", "CD"}, {"tracks", list}};
}

// Takes pairs of role and name and nests them as a recording's relation to a work, the place where
// the composers are looked for.
Json work(const Json& credits) {
  Json relations = Json::array();
  for (const Json& c : credits) relations.push_back({{"type", c[0]}, {"artist", {{"name", c[1]}}}});
  return {{"target-type", "work"}, {"work", {{"relations", relations}}}};
}

// The fixture set: one release per case of the album reader.
Json releases() {
  // None of these tracks has a position, so their place in the list must supply it. The first has
  // Ravel in two works, to be named once, and a composer linked directly to the recording, to be
  // ignored.
  const Json gaps_tracks = Json::array({
      // No title, length 0: the recording's title and length; no credit.
      {{"length", 0},
       {"recording",
        {{"id", "g1"},
         {"title", "From Recording"},
         {"length", 241499},
         {"relations",
          Json::array(
              {work(Json::array({Json::array({"composer", "Ravel"})})),
               work(Json::array({Json::array({"composer", "Ravel"})})),
               {{"target-type", "artist"}, {"type", "composer"}, {"artist", {{"name", "Direct"}}}}})}}}},
      // An empty credit; a work with a composer and a writer.
      {{"title", "Own"},
       {"artist-credit", Json::array()},
       {"recording",
        {{"id", "g2"},
         {"length", 241500},
         {"relations",
          Json::array({work(Json::array({Json::array({"writer", "Bo"}), Json::array({"composer", "Anna"}),
                                         Json::array({"arranger", "Cy"})}))})}}}},
      // Its own credit and length; no recording at all.
      {{"title", "Bare"}, {"artist-credit", credit("Guest")}, {"length", 1499}},
  });
  // No route exists for this release group, and a request for it would show up in the log: a
  // release with genres of its own must not ask.
  Json two_discs = {{"id", "r2"},
                    {"title", "Double"},
                    {"artist-credit", credit("Anna")},
                    {"date", "2005-03"},
                    {"genres", Json::array({{{"name", "rock"}, {"count", 2}}})},
                    {"release-group", {{"id", "rg-never"}}},
                    {"cover-art-archive", {{"front", true}}},
                    {"media", Json::array({medium(1, 10, "a"), medium(2, 12, "b")})}};
  // The empty date calls for the group's first release date, and the slash in the group id has to
  // be escaped in the request path. The medium has no position and is read as disc 1.
  Json gaps = {{"id", "r3"},
               {"title", "Gaps"},
               {"artist-credit", credit("Album Artist")},
               {"date", ""},
               {"release-group", {{"id", "g/1"}, {"first-release-date", "1998-10-10"}}},
               {"cover-art-archive", {{"front", false}}},
               {"media", Json::array({{{"tracks", gaps_tracks}}})}};
  // Here front is the text "true", which must not count as having a cover.
  Json bare = {{"id", "r4"}, {"cover-art-archive", {{"front", "true"}}}};
  // The fourth byte of this date is the first half of a two-byte character, so no four-byte year
  // can be cut from it.
  Json group_genre = {{"id", "a b"},
                      {"title", "Spaced"},
                      {"date", "200\xc3\xa9"},
                      {"release-group", {{"id", "rg-5"}, {"first-release-date", "1977"}}}};
  // The route keys hold the paths as they are sent, percent-encoded. Both genres of rg-5 have
  // count 1, and the reader is expected to pick blues, listed second.
  return {{"routes",
           {{"/ws/2/release/r2", {{"json", two_discs}}},
            {"/ws/2/release/r3", {{"json", gaps}}},
            {"/ws/2/release-group/g%2F1", {{"json", {{"genres", Json::array()}}}}},
            {"/ws/2/release/r4", {{"json", bare}}},
            {"/ws/2/release/a%20b", {{"json", group_genre}}},
            {"/ws/2/release-group/rg-5",
             {{"json",
               {{"genres",
                 Json::array({{{"name", "jazz"}, {"count", 1}}, {{"name", "blues"}, {"count", 1}}})}}}}}}}};
}

class MusicBrainzAlbumTest : public ::testing::Test {
 protected:
  MusicBrainzAlbumTest() : fake_(dir_.path()) {}
  // The API root points at the fake, while the cover root is a fixed text.
  mb::Roots roots() const { return {fake_.base() + "/ws/2", caa}; }
  // Reports a failed read and returns an empty record, so the caller's checks go on. ADD_FAILURE
  // is used because the ASSERT macros work only in functions that return void.
  ms::AlbumDetail read(const std::string& id) {
    auto album = mb::album_detail(roots(), id, {&unpaced_, 5000ms});
    if (!album) ADD_FAILURE() << id << ": " << album.error();
    return album.value_or(ms::AlbumDetail{});
  }
  // Lists path and query of the logged requests in order, to show which requests were made and
  // also which were not.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const Json& entry : fake_.log())
      out.push_back(entry["path"].get<std::string>() + "?" + entry["query"].get<std::string>());
    return out;
  }

  // Declared before fake_, whose constructor needs the path of this directory.
  kal::test::TempDir dir_;
  kal::test::FakeCatalogue fake_;
  Throttle unpaced_{Throttle::Clock::duration::zero()};
};

TEST_F(MusicBrainzAlbumTest, TwoDiscs) {
  fake_.set_fixture(releases());
  const ms::AlbumDetail album = read("r2");
  EXPECT_EQ(album.id, "r2");
  EXPECT_EQ(album.title, "Double");
  EXPECT_EQ(album.artist, "Anna");
  EXPECT_EQ(album.year, "2005");
  // The genre is sent as "rock" and comes back with a capital.
  EXPECT_EQ(album.genre, "Rock");
  // A full album links the 1200 size, while the search hits further down link the 250 one.
  EXPECT_EQ(album.cover, "https://caa.test/release/r2/front-1200");
  ASSERT_EQ(album.tracks.size(), 22u);
  for (std::size_t i = 0; i < 22; ++i) {
    const ms::AlbumTrack& t = album.tracks[i];
    // Keys run on across discs while positions start again: i = 10 is key 11, position 1 on disc
    // 2.
    EXPECT_EQ(t.key, i + 1);
    EXPECT_EQ(t.disc, i < 10 ? 1 : 2);
    EXPECT_EQ(t.position, i < 10 ? i + 1 : i - 9);
    EXPECT_EQ(t.artist, "Anna");
  }
  EXPECT_EQ(
      Json(album.tracks[10]).dump(),
      R"({"key":11,"position":1,"disc":2,"title":"b1","artist":"Anna","duration":1,"composer":null,"id":"b-rec-1"})");
  // The release has genres: one request only.
  EXPECT_EQ(paths(), (std::vector<std::string>{std::string("/ws/2/release/r2?") + inc}));
}

TEST_F(MusicBrainzAlbumTest, MissingMembersAndTheReleaseGroup) {
  fake_.set_fixture(releases());
  const ms::AlbumDetail gaps = read("r3");
  // The lengths round to the nearest second: 241499 ms gives 241 and 241500 gives 242. The writer
  // and the composer of one work are joined in the order listed, and the arranger is left out. An
  // empty credit list falls back to the album artist just as a missing one does.
  EXPECT_EQ(
      Json(gaps).dump(),
      R"({"id":"r3","title":"Gaps","artist":"Album Artist","year":"1998","genre":null,"cover":null,"tracks":[)"
      R"({"key":1,"position":1,"disc":1,"title":"From Recording","artist":"Album Artist","duration":241,)"
      R"("composer":"Ravel","id":"g1"},)"
      R"({"key":2,"position":2,"disc":1,"title":"Own","artist":"Album Artist","duration":242,)"
      R"("composer":"Bo, Anna","id":"g2"},)"
      R"({"key":3,"position":3,"disc":1,"title":"Bare","artist":"Guest","duration":1,"composer":null,"id":""}]})");
  // No media, no date, front not the JSON true.
  EXPECT_EQ(Json(read("r4")).dump(),
            R"({"id":"r4","title":"","artist":"","year":null,"genre":null,"cover":null,"tracks":[]})");
  // The genre from the release group; a date cut inside a character gives the
  // group's year; the id encoded in the path, returned as received.
  const ms::AlbumDetail spaced = read("a b");
  EXPECT_EQ(spaced.id, "a b");
  EXPECT_EQ(spaced.genre, "Blues");
  EXPECT_EQ(spaced.year, "1977");
  // Release r3 has no genres and asks its group, whose empty list leaves the genre null. Release
  // r4 names no group, so it causes one request alone.
  EXPECT_EQ(paths(),
            (std::vector<std::string>{
                std::string("/ws/2/release/r3?") + inc, "/ws/2/release-group/g%2F1?inc=genres&fmt=json",
                std::string("/ws/2/release/r4?") + inc, std::string("/ws/2/release/a%20b?") + inc,
                "/ws/2/release-group/rg-5?inc=genres&fmt=json"}));

  auto missing = mb::album_detail(roots(), "nope", {&unpaced_});
  ASSERT_FALSE(missing);
  // The fake's error is plain text, and here that text becomes the message.
  EXPECT_EQ(missing.error(), "MusicBrainz : Not Found [refused:MusicBrainz]");
}

TEST_F(MusicBrainzAlbumTest, TheGroupRequestWaitsItsTurn) {
  // A clock that only moves by the sleeps it is asked for.
  std::vector<Throttle::Clock::duration> sleeps;
  Throttle::Clock::time_point now{};
  // The first request leaves at time 0 and the group request is held for the full spacing, hence a
  // single sleep of 1100 ms.
  Throttle paced(
      mb::spacing, [&] { return now; },
      [&](Throttle::Clock::duration d) {
        sleeps.push_back(d);
        now += d;
      });
  Json fixture = releases();
  // The route is removed, not left empty, so the group request gets an error answer and the album
  // must still come through.
  fixture["routes"].erase("/ws/2/release-group/g%2F1");  // a failed group request is no error
  fake_.set_fixture(fixture);
  auto album = mb::album_detail(roots(), "r3", {&paced});
  ASSERT_TRUE(album) << album.error();
  EXPECT_EQ(album->genre, std::nullopt);
  EXPECT_EQ(album->tracks.size(), 3u);
  EXPECT_EQ(sleeps, (std::vector<Throttle::Clock::duration>{1100ms}));
  // Both requests were sent, so the missing genre comes from the failed answer and not from a
  // skipped request.
  EXPECT_EQ(fake_.log().size(), 2u);
}

// The line joins year, country and media, leaving out what is missing. One medium gives its bare
// format, or "?" without one; several of the same format give a count such as 2×CD, and mixed
// formats give a plain number of supports. An empty country is still text and is kept, which
// leaves the trailing separator.
TEST(MusicBrainzHits, ReleaseDetailLine) {
  // {release JSON, detail or "-" for null}
  const std::pair<const char*, const char*> cases[] = {
      {R"({"date":"1997-05-21","country":"GB","media":[{"format":"CD"},{"format":"CD"}]})",
       "1997 · GB · 2×CD"},
      {R"({"date":"2003"})", "2003"},
      {R"({"date":"199","country":"FR"})", "FR"},
      {R"({"media":[{"format":"Vinyl"},{"format":"Vinyl"},{"format":"Vinyl"}]})", "3×Vinyl"},
      {R"({"media":[{}]})", "?"},
      {R"({"media":[{"format":"CD"},{"format":null}]})", "2 supports"},
      {R"({"media":[{"format":"CD"},{"format":"DVD"}]})", "2 supports"},
      {R"({"date":"2003","country":""})", "2003 · "},
      {R"({"date":5,"country":null,"media":[]})", "-"},
      {R"({})", "-"},
  };
  for (const auto& [json, detail] : cases) {
    Json release = Json::parse(json);
    // A release without id or title gives no hit, so both are added here to keep the table to the
    // members that shape the detail.
    release["id"] = "r";
    release["title"] = "T";
    auto hit = mb::release_hit(release, caa);
    ASSERT_TRUE(hit) << json;
    EXPECT_EQ(hit->detail.value_or("-"), detail) << json;
  }
}

TEST(MusicBrainzHits, ReleasesAndRecordings) {
  // The count is cut to its low 32 bits: 4294967298 - 4294967296 = 2. The cover link is built from
  // the id alone, without any sign in the answer that a cover exists.
  auto hit = mb::release_hit(Json::parse(R"({"id":"r1","title":"T","track-count":4294967298})"), caa);
  ASSERT_TRUE(hit);
  EXPECT_EQ(Json(*hit).dump(),
            R"({"id":"r1","title":"T","artist":"","cover":"https://caa.test/release/r1/front-250",)"
            R"("track_count":2,"detail":null})");
  EXPECT_FALSE(mb::release_hit(Json::parse(R"({"id":"r1"})"), caa));
  EXPECT_FALSE(mb::release_hit(Json::parse(R"({"title":"T"})"), caa));

  // {recording JSON, hit or "-"}
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"c","title":"S","length":185499,"artist-credit":[{"name":"A","joinphrase":" & "},{"name":"B"}],
           "releases":[{"id":"x","title":"Hits","status":"Bootleg","release-group":{"primary-type":"Album"}},
                       {"id":"y","title":"Album","status":"Official","release-group":{"primary-type":"Album"}}]})",
       R"({"id":"c@y","title":"S","artist":"A & B","album":"Album","cover":"https://caa.test/release/y/front-250",)"
       R"("duration":185})"},
      {R"({"id":"c","title":"S","length":185500,
           "releases":[{"id":"x","status":"Official","release-group":{"primary-type":"Compilation"}},
                       {"id":"y","status":"official","release-group":{"primary-type":"Album"}}]})",
       R"({"id":"c@x","title":"S","artist":"","album":"","cover":"https://caa.test/release/x/front-250",)"
       R"("duration":186})"},
      {R"({"id":"c","title":"S","releases":[]})", "-"},
      {R"({"id":"c","title":"S"})", "-"},
      {R"({"id":"c","releases":[{"id":"x"}]})", "-"},
      {R"({"title":"S","releases":[{"id":"x"}]})", "-"},
      {R"({"id":"c","title":"S","releases":[{"title":"no id"},{"id":"y"}]})", "-"},
  };
  // The hit's id joins recording and release with "@". An official album is chosen over an earlier
  // bootleg; when no release is both "Official", with that exact case, and an album, the first one
  // is used. If that first release has no id there is no hit, even when a later one has an id.
  for (const auto& [json, expected] : cases) {
    auto made = mb::recording_hit(Json::parse(json), caa);
    EXPECT_EQ(made ? Json(*made).dump() : "-", expected) << json;
  }
}

TEST_F(MusicBrainzAlbumTest, SearchRequests) {
  // Of the three releases, the one without a title and the bare number must be dropped while the
  // search still succeeds.
  fake_.set_fixture(
      {{"routes",
        {{"/ws/2/release",
          {{"json", {{"releases", Json::array({{{"id", "r1"}, {"title", "T"}}, {{"id", "r2"}}, 5})}}}}},
         {"/ws/2/recording", {{"json", {{"count", 0}}}}}}}});
  // Each word is lower-cased and has to match in the title or the artist, with AND between the
  // words. The slash is escaped twice: with a backslash for the query syntax, then
  // percent-encoded.
  auto albums = mb::search_albums(roots(), "Blue/Green Days", 8, {&unpaced_});
  ASSERT_TRUE(albums) << albums.error();
  ASSERT_EQ(albums->size(), 1u);
  EXPECT_EQ((*albums)[0].id, "r1");
  // Lower-casing turns Å into å but keeps the ring, unlike the album matcher's title key.
  auto tracks = mb::search_tracks(roots(), "Ålborg", 0, {&unpaced_});
  ASSERT_TRUE(tracks) << tracks.error();
  EXPECT_TRUE(tracks->empty());
  EXPECT_EQ(
      paths(),
      (std::vector<std::string>{
          "/ws/2/release?query=%28release%3Ablue%5C%2Fgreen%20OR%20artist%3Ablue%5C%2Fgreen%29%20AND%20"
          "%28release%3Adays%20OR%20artist%3Adays%29&limit=8&fmt=json",
          "/ws/2/"
          "recording?query=%28recording%3A%C3%A5lborg%20OR%20artist%3A%C3%A5lborg%29&limit=0&fmt=json"}));
}

// The year is the first four bytes, provided that the cut does not fall inside a character; digits
// are not required. Two of the strings are split because a hex escape takes in every hex digit
// after it, so "\xa9" directly followed by 12 would be read as one escape.
TEST(MetadataText, ReleaseYearAndSeconds) {
  // {date, year or "-"}
  const std::pair<const char*, const char*> years[] = {
      {"1997-05-21", "1997"},
      {"2003", "2003"},
      {"199", "-"},
      {"", "-"},
      {"200\xc3\xa9", "-"},
      {"2005\xc3\xa9", "2005"},
      {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
      {"\xc3\xa9"
       "12\xc3\xa9",
       "\xc3\xa9"
       "12"},
  };
  for (const auto& [date, year] : years) EXPECT_EQ(ms::release_year(date).value_or("-"), year) << date;
  // {milliseconds, seconds}
  const std::pair<std::uint64_t, std::uint32_t> seconds[] = {
      {0, 0},
      {499, 0},
      {500, 1},
      {241499, 241},
      {241500, 242},
      {4294967296000ULL, 0},
      {UINT64_MAX, 1271310320},
  };
  // The seconds keep their low 32 bits: 4294967296000 ms is exactly 2^32 seconds and gives 0. The
  // largest input shows that rounding must not overflow: adding 500 in 64 bits before dividing
  // would wrap around and give 0 instead of 1271310320.
  for (const auto& [ms_, s] : seconds) EXPECT_EQ(ms::rounded_seconds(ms_), s) << ms_;
  // The four marks ~ - . _ stay as they are, while the slash is escaped, so an encoded id cannot
  // split a path into two parts.
  EXPECT_EQ(kal::platform::text::percent_encode("a b/~-._é"), "a%20b%2F~-._%C3%A9");
}

}  // namespace
