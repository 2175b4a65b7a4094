// metadata_search_albums, metadata_search_tracks, metadata_match_album and
// metadata_track_values through the dispatcher and the program's command
// table, against the fake catalogue on loopback for both sources, unpaced.
#include "commands/tags/metadata_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"
#include "repository/settings/settings_repository.hpp"
#include "support/fake_catalogue.hpp"

namespace {

using kal::helper::task::Throttle;
using kal::platform::json::Json;
namespace tags = kal::commands::tags;

// An artist credit is a list even for one artist. Json::array makes that explicit, and the empty
// joinphrase means nothing is put after the name.
Json credit(const std::string& name) {
  return Json::array({{{"name", name}, {"joinphrase", ""}}});
}

// The length is in milliseconds, unlike the whole seconds of the answers: 180400 comes out as 180.
// There is no position field, so a track's number follows from its place in the list.
Json mb_track(const std::string& recording, const std::string& title, int length) {
  return {{"title", title}, {"length", length}, {"recording", {{"id", recording}}}};
}

// The duration is in seconds and the position starts again on each disc, so two tracks of one
// album can share a position and differ in disc.
Json dz_track(int id, const std::string& title, int position, int disc, int duration) {
  return {{"id", id},
          {"title", title},
          {"duration", duration},
          {"track_position", position},
          {"disk_number", disc},
          {"artist", {{"name", "Anna"}}}};
}

// Points both sources at one loopback catalogue, under different path prefixes, so a single log
// shows which source was asked and in what order. Requests go through a throttle with no delay.
class MetadataCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  MetadataCommandTest() : fake_(dir_.path()) {}
  // The base SetUp runs first because the settings are written through state_.pool.
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    namespace settings = kal::repository::settings;
    ASSERT_TRUE(settings::SettingsRepository::set(*state_.pool, "deezer_api_base", fake_.base() + "/dz"));
    ASSERT_TRUE(
        settings::SettingsRepository::set(*state_.pool, "musicbrainz_api_base", fake_.base() + "/ws/2"));
    // The expected covers have a single slash after the host, so the trailing one given here must
    // not be doubled when a cover address is built.
    ASSERT_TRUE(settings::SettingsRepository::set(*state_.pool, "coverartarchive_base", "https://caa.test/"));
    // Both sources share the fixture's own throttle by pointer, so the options must not outlive
    // this object; TearDown clears them.
    tags::set_metadata_options({&unpaced_, &unpaced_});
    fake_.set_fixture(fixture());
  }
  void TearDown() override {
    // Back to default options before the base teardown, while unpaced_ still exists.
    tags::set_metadata_options({});
    CatalogueCommandTest::TearDown();
  }
  // Success and failure both become one string, so a test can compare either with a literal. Since
  // the raw JSON text is kept, key order, explicit nulls and number formatting are compared too.
  std::string answer(const std::string& name, const Json& args) {
    auto r = call(name, args.dump());
    return r ? *r : "error: " + r.error();
  }
  // Paths alone, for tests where the order of the calls matters and the parameters do not.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const Json& entry : fake_.log()) out.push_back(entry["path"]);
    return out;
  }
  // Path and query as logged, still percent-encoded, so escaping is checked along with the order.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const Json& entry : fake_.log())
      out.push_back(entry["path"].get<std::string>() + "?" + entry["query"].get<std::string>());
    return out;
  }

  static Json fixture() {
    // Disc 1 has three tracks and disc 2 has two, and rec-b is on both under different titles.
    // That makes it visible which occurrence is taken and whether tracks are counted per disc or
    // per release.
    Json disc1 = Json::array(
        {mb_track("rec-a", "A", 200000), mb_track("rec-b", "B", 180400), mb_track("rec-c", "C", 100000)});
    Json disc2 = Json::array({mb_track("rec-d", "D", 90000), mb_track("rec-b", "B (again)", 181000)});
    Json release = {
        {"id", "rel-1"},
        {"title", "Double"},
        {"artist-credit", credit("Anna")},
        {"date", "2005-03-01"},
        {"genres", Json::array({{{"name", "art pop"}, {"count", 3}}})},
        {"cover-art-archive", {{"front", true}}},
        {"media", Json::array({{{"position", 1}, {"tracks", disc1}}, {{"position", 2}, {"tracks", disc2}}})}};
    // Thirty tracks with ids 301 to 330: the first 14 on disc 1, the other 16 on disc 2. For i =
    // 15 the position is 15 - 14 = 1 on disc 2 with id 315, which agrees with the single-track
    // route below.
    Json thirty = Json::array();
    for (int i = 1; i <= 30; ++i)
      thirty.push_back(
          dz_track(300 + i, "T" + std::to_string(i), i <= 14 ? i : i - 14, i <= 14 ? 1 : 2, 100 + i));
    // The middle entry has an id but no title. It is left out of the answer, while the tracks
    // around it keep the keys 1 and 3.
    Json dz_album = {
        {"id", 77},
        {"title", "Big"},
        {"artist", {{"name", "Anna"}}},
        {"release_date", "1999-01-01"},
        {"cover_xl", "https://img.test/xl.jpg"},
        {"tracks",
         {{"data",
           Json::array({dz_track(1, "Alpha", 1, 1, 200), {{"id", 2}}, dz_track(3, "Gamma", 3, 1, 150)})}}}};
    // Routes are looked up by the encoded path, hence rel%40x for the release id "rel@x"; it
    // serves the same release as rel-1. Album 88 carries no artist, date or cover, so the fields
    // that depend on them come out empty or null.
    return {
        {"routes",
         {{"/ws/2/release/rel-1", {{"json", release}}},
          {"/ws/2/release/rel%40x", {{"json", release}}},
          {"/ws/2/release",
           {{"json",
             {{"releases",
               Json::array({{{"id", "rel-1"},
                             {"title", "Double"},
                             {"artist-credit", credit("Anna")},
                             {"track-count", 5},
                             {"date", "2005-03-01"},
                             {"country", "GB"},
                             {"media", Json::array({{{"format", "CD"}}, {{"format", "CD"}}})}}})}}}}},
          {"/ws/2/recording",
           {{"json",
             {{"recordings",
               Json::array({{{"id", "rec-b"},
                             {"title", "B"},
                             {"length", 180400},
                             {"releases", Json::array({{{"id", "rel-1"}, {"title", "Double"}}})}}})}}}}},
          {"/dz/search/album",
           {{"json",
             {{"data",
               Json::array(
                   {{{"id", 77}, {"title", "Big"}, {"artist", {{"name", "Anna"}}}, {"nb_tracks", 30}}})}}}}},
          {"/dz/search/track",
           {{"json",
             {{"data", Json::array({{{"id", 301},
                                     {"title", "T1"},
                                     {"duration", 101},
                                     {"album", {{"title", "Big"}, {"cover_medium", "m.jpg"}}}}})}}}}},
          {"/dz/album/77", {{"json", dz_album}}},
          {"/dz/album/88", {{"json", {{"title", "Thirty"}, {"tracks", {{"data", thirty}}}}}}},
          {"/dz/track/315",
           {{"json",
             {{"id", 315},
              {"title", "T15"},
              {"album", {{"id", 88}}},
              {"disk_number", 2},
              {"track_position", 1}}}}}}}};
  }

  kal::test::FakeCatalogue fake_;
  // Zero time between requests, so the tests do not wait out a rate limit.
  Throttle unpaced_{Throttle::Clock::duration::zero()};
};

// Spaces, a tab and the ideographic space U+3000 all count as blank. Both search commands answer
// an empty list for both sources, and the empty log shows that nothing was sent.
TEST_F(MetadataCommandTest, ABlankQuerySendsNothing) {
  for (const char* name : {"metadata_search_albums", "metadata_search_tracks"})
    for (const char* source : {"deezer", "musicbrainz"})
      EXPECT_EQ(answer(name, {{"source", source}, {"query", " \t\u3000 "}, {"limit", 5}}), "[]")
          << name << source;
  EXPECT_TRUE(fake_.log().empty()) << fake_.log().dump();
}

TEST_F(MetadataCommandTest, SearchesOfBothSources) {
  // No limit is given here, and the request list below shows 8 being sent. The detail joins the
  // year, the country and the formats, with the two CD media folded into "2×CD".
  EXPECT_EQ(
      answer("metadata_search_albums", {{"source", "musicbrainz"}, {"query", " Blue/Green Days "}}),
      R"([{"id":"rel-1","title":"Double","artist":"Anna","cover":"https://caa.test/release/rel-1/front-250",)"
      R"("track_count":5,"detail":"2005 · GB · 2×CD"}])");
  // A limit of 0 is passed on as 0, not replaced by the default; the fixture returns its one
  // recording anyway. The id joins recording and release with "@", the form metadata_track_values
  // takes. The recording has no artist credit, so the artist is empty.
  EXPECT_EQ(answer("metadata_search_tracks", {{"source", "musicbrainz"}, {"query", "b"}, {"limit", 0}}),
            R"([{"id":"rec-b@rel-1","title":"B","artist":"","album":"Double",)"
            R"("cover":"https://caa.test/release/rel-1/front-250","duration":180}])");
  // The source is accepted as an object with one null member as well as a plain string, and a null
  // limit means the same as a missing one. Fields the album lacks come back as null.
  EXPECT_EQ(answer("metadata_search_albums",
                   {{"source", {{"deezer", nullptr}}}, {"query", "big"}, {"limit", nullptr}}),
            R"([{"id":"77","title":"Big","artist":"Anna","cover":null,"track_count":30,"detail":null}])");
  // 500 reaches the source unchanged, so no upper bound is applied on the way.
  EXPECT_EQ(answer("metadata_search_tracks", {{"source", "deezer"}, {"query", "t1"}, {"limit", 500}}),
            R"([{"id":"301","title":"T1","artist":"","album":"Big","cover":"m.jpg","duration":101}])");
  // For MusicBrainz the query is trimmed, lower-cased and split at spaces. Each word must match
  // either the title field or the artist, and the words are joined with AND. The slash in
  // "blue/green" is escaped with a backslash, since it has a meaning in the query syntax, and the
  // word stays whole.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{
                "/ws/2/release?query=%28release%3Ablue%5C%2Fgreen%20OR%20artist%3Ablue%5C%2Fgreen%29%20AND%20"
                "%28release%3Adays%20OR%20artist%3Adays%29&limit=8&fmt=json",
                "/ws/2/recording?query=%28recording%3Ab%20OR%20artist%3Ab%29&limit=0&fmt=json",
                "/dz/search/album?q=big&limit=8", "/dz/search/track?q=t1&limit=500"}));
  // Replacing the fixture with an empty set of routes makes the search a 404. The error names the
  // service and carries a "refused" mark, unlike the "unreachable" one for a failed connection.
  fake_.set_fixture({{"routes", Json::object()}});
  EXPECT_EQ(answer("metadata_search_albums", {{"source", "musicbrainz"}, {"query", "x"}}),
            "error: MusicBrainz : Not Found [refused:MusicBrainz]");
}

// Bad arguments are reported by name with the reason, before a request is made. The texts are
// compared whole, so a change of wording in the argument reader shows up here.
TEST_F(MetadataCommandTest, ArgumentsRefusedBeforeTheBodyRuns) {
  const std::string match = "invalid args `tracks` for command `metadata_match_album`: ";
  // {command, arguments, error}
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"metadata_search_albums", R"({"source":"Deezer","query":"x"})",
       "invalid args `source` for command `metadata_search_albums`: unknown variant `Deezer`, expected "
       "`deezer` or "
       "`musicbrainz`"},
      {"metadata_track_values", R"({"source":"spotify","trackId":"1"})",
       "invalid args `source` for command `metadata_track_values`: unknown variant `spotify`, expected "
       "`deezer` or "
       "`musicbrainz`"},
      {"metadata_search_tracks", R"({"source":"deezer","query":"x","limit":-1})",
       "invalid args `limit` for command `metadata_search_tracks`: invalid value: integer `-1`, expected "
       "u32"},
      {"metadata_match_album", R"({"source":"deezer","albumId":"77","tracks":[{"title":"A"}]})",
       match + "missing field `index`"},
      {"metadata_match_album", R"({"source":"deezer","albumId":"77","tracks":[{"index":1}]})",
       match + "missing field `title`"},
      {"metadata_match_album", R"({"source":"deezer","albumId":"77","tracks":[{"index":-1,"title":"A"}]})",
       match + "invalid value: integer `-1`, expected u64"},
      {"metadata_match_album", R"({"source":"deezer","albumId":"77","tracks":[{"index":1.5,"title":"A"}]})",
       match + "invalid type: floating point `1.5`, expected u64"},
      {"metadata_match_album",
       R"({"source":"deezer","albumId":"77","tracks":[{"index":1,"title":"A","track_number":65536}]})",
       match + "invalid value: integer `65536`, expected u16"},
      {"metadata_match_album",
       R"({"source":"deezer","albumId":"77","tracks":[{"index":1,"title":"A","duration":4294967296}]})",
       match + "invalid value: integer `4294967296`, expected u32"},
      {"metadata_match_album", R"({"source":"deezer","albumId":"77","tracks":[{"index":1,"title":5}]})",
       match + "invalid type: integer `5`, expected a string"},
      {"metadata_match_album", R"({"source":"deezer","albumId":"77","tracks":[[1,"A",null]]})",
       match + "invalid length 3, expected struct LocalTrackPayload with 4 elements"},
      {"metadata_match_album", R"({"source":"deezer","albumId":"77","tracks":[[1,"A",null,null,null]]})",
       match + "invalid length 5, expected fewer elements in array"},
      {"metadata_match_album", R"({"source":"deezer","albumId":"77","tracks":{"index":1,"title":"A"}})",
       match + "invalid type: map, expected a sequence"},
  };
  // The structured binding named error hides the fixture's method of that name, so the call needs
  // this->.
  for (const auto& [name, args, error] : cases) EXPECT_EQ(this->error(name, args), error) << args;
  // A key given twice: the whole argument text is refused.
  const std::string twice =
      this->error("metadata_match_album",
                  R"({"source":"deezer","albumId":"77","tracks":[{"index":1,"index":2,"title":"A"}]})");
  // Just the core of the message and its start are checked. rfind with position 0 can match at the
  // very beginning only, so it works as a prefix test.
  EXPECT_NE(twice.find("duplicate field `index`"), std::string::npos) << twice;
  EXPECT_EQ(twice.rfind("invalid args `", 0), 0u) << twice;
  // None of the refused calls, the duplicate key included, reached the catalogue.
  EXPECT_TRUE(fake_.log().empty()) << fake_.log().dump();
}

TEST_F(MetadataCommandTest, MatchAnAlbumOfEachSource) {
  // Three shapes of input: an object with an unknown key, which is ignored; an array read as
  // index, title, track number, duration; and an object with a null number. The indexes 5, 9 and 2
  // are out of order on purpose, since the matches must come back in the order given.
  const Json tracks = Json::array({{{"index", 5}, {"title", "gamma"}, {"duration", 150}, {"extra", true}},
                                   Json::array({9, "Alpha", 1, 200}),
                                   {{"index", 2}, {"title", "Nothing"}, {"track_number", nullptr}}});
  // Title case is ignored: "gamma" finds "Gamma" and scores 0.925 with the same duration but no
  // track number. "Alpha" agrees in title, number and duration and scores 1.0. "Nothing" has no
  // counterpart, so its remote_key is null and its score 0.0.
  EXPECT_EQ(
      answer("metadata_match_album", {{"source", "deezer"}, {"albumId", "77"}, {"tracks", tracks}}),
      R"({"album":{"id":"77","title":"Big","artist":"Anna","year":"1999","genre":null,)"
      R"("cover":"https://img.test/xl.jpg","tracks":[)"
      R"({"key":1,"position":1,"disc":1,"title":"Alpha","artist":"Anna","duration":200,"composer":null,"id":"1"},)"
      R"({"key":3,"position":3,"disc":1,"title":"Gamma","artist":"Anna","duration":150,"composer":null,"id":"3"}]},)"
      R"("matches":[{"local_index":5,"remote_key":3,"score":0.925,"confidence":"sure"},)"
      R"({"local_index":9,"remote_key":1,"score":1.0,"confidence":"sure"},)"
      R"({"local_index":2,"remote_key":null,"score":0.0,"confidence":"rejected"}]})");

  const Json mb_answer = Json::parse(
      answer("metadata_match_album", {{"source", "musicbrainz"},
                                      {"albumId", "rel-1"},
                                      {"tracks", Json::array({{{"index", 0}, {"title", "D"}}})}}));
  ASSERT_TRUE(mb_answer.contains("album")) << mb_answer.dump();
  // The album uses the 1200 size of the front cover, while the search results use the 250 one.
  EXPECT_EQ(mb_answer["album"]["cover"], "https://caa.test/release/rel-1/front-1200");
  // The fixture has "art pop": the first letter is raised and the rest left alone.
  EXPECT_EQ(mb_answer["album"]["genre"], "Art pop");
  EXPECT_EQ(mb_answer["album"]["tracks"].size(), 5u);
  // Keys run on across discs. Disc 1 holds keys 1 to 3, so D, the first track of disc 2, is key 4.
  // A title match with no duration or number to support it gives 0.8, which is not enough for
  // "sure".
  EXPECT_EQ(mb_answer["matches"].dump(),
            R"([{"local_index":0,"remote_key":4,"score":0.8,"confidence":"doubtful"}])");

  // Nothing to match, and the reader's errors unchanged.
  const Json none = Json::parse(
      answer("metadata_match_album", {{"source", "deezer"}, {"albumId", "77"}, {"tracks", Json::array()}}));
  // An empty track list is valid: the album is still fetched and returned. It has two tracks, as
  // the entry without a title is dropped.
  EXPECT_EQ(none["album"]["tracks"].size(), 2u) << none.dump();
  EXPECT_EQ(none["matches"], Json::array());
  // An id with a space in it is refused with the text given for an invalid Deezer id.
  EXPECT_EQ(
      answer("metadata_match_album", {{"source", "deezer"}, {"albumId", "7 7"}, {"tracks", Json::array()}}),
      "error: Identifiant Deezer invalide : 7 7");
  // This id has a valid form but no route, so the error comes from the 404 and not from an id
  // check.
  EXPECT_EQ(answer("metadata_match_album",
                   {{"source", "musicbrainz"}, {"albumId", "none"}, {"tracks", Json::array()}}),
            "error: MusicBrainz : Not Found [refused:MusicBrainz]");
}

TEST_F(MetadataCommandTest, TrackValuesOfEachSource) {
  // The recording's first occurrence; the size of its own disc.
  EXPECT_EQ(
      answer("metadata_track_values", {{"source", "musicbrainz"}, {"trackId", "rec-b@rel-1"}}),
      R"({"title":"B","artist":"Anna","album":"Double","album_artist":"Anna","year":"2005","genre":"Art pop",)"
      R"("track_number":2,"total_tracks":3,"disc_number":1,"composer":null,)"
      R"("cover":"https://caa.test/release/rel-1/front-1200"})");
  // rec-d is on disc 2, which has two tracks.
  EXPECT_EQ(Json::parse(answer("metadata_track_values",
                               {{"source", "musicbrainz"}, {"trackId", "rec-d@rel-1"}}))["total_tracks"],
            2);
  // Everything after the first "@" names the release.
  EXPECT_EQ(Json::parse(answer("metadata_track_values",
                               {{"source", "musicbrainz"}, {"trackId", "rec-a@rel@x"}}))["title"],
            "A");
  // Without an "@" there is no release to look up, so this fails without a request, as the list of
  // paths at the end shows.
  EXPECT_EQ(answer("metadata_track_values", {{"source", "musicbrainz"}, {"trackId", "rec-a"}}),
            "error: Identifiant MusicBrainz invalide : rec-a");
  // Here the release is fetched and the recording is then not found in it.
  EXPECT_EQ(answer("metadata_track_values", {{"source", "musicbrainz"}, {"trackId", "rec-z@rel-1"}}),
            "error: Piste introuvable dans cette édition");
  // Deezer counts the whole album.
  EXPECT_EQ(answer("metadata_track_values", {{"source", "deezer"}, {"trackId", "315"}}),
            R"({"title":"T15","artist":"","album":"","album_artist":"","year":null,"genre":null,)"
            R"("track_number":1,"total_tracks":30,"disc_number":2,"composer":null,"cover":null})");
  // An id in the MusicBrainz form is refused for Deezer before a request is made.
  EXPECT_EQ(answer("metadata_track_values", {{"source", "deezer"}, {"trackId", "rec-b@rel-1"}}),
            "error: Identifiant Deezer invalide : rec-b@rel-1");
  // Six requests in all. Release rel-1 is fetched again for each value asked, so nothing is kept
  // between calls, and the two invalid ids leave no entry.
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"/ws/2/release/rel-1", "/ws/2/release/rel-1", "/ws/2/release/rel%40x",
                                      "/ws/2/release/rel-1", "/dz/track/315", "/dz/album/88"}));
}

}  // namespace
