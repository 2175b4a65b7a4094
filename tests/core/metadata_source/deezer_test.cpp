// The Deezer metadata client against the fake catalogue on loopback: answers
// and errors, the pacing, ids, album details, search items and track values.
#include "core/metadata_source/deezer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace {

namespace dz = kal::core::metadata_source::deezer;
namespace ms = kal::core::metadata_source;
using kal::helper::task::Throttle;
using kal::platform::json::Json;
using namespace std::chrono_literals;

// An album track item; `title` null leaves the title out.
Json track_item(int id, const Json& title, int position, int disc = 1, int duration = 200) {
  // Shaped like an entry of an album's tracks list. The artist is fixed to Anna, so an empty
  // artist in a result shows that the item itself had none.
  Json item = {{"id", id}, {"readable", true}};
  if (!title.is_null()) item["title"] = title;
  item["duration"] = duration;
  item["track_position"] = position;
  item["disk_number"] = disc;
  item["artist"] = {{"id", 9}, {"name", "Anna"}};
  return item;
}

// GoogleTest builds a new object of this class for each test, so routes, request log and temporary
// directory are not shared between tests. The throttle has zero spacing, which keeps the tests
// that are not about pacing quick.
class DeezerTest : public ::testing::Test {
 protected:
  DeezerTest() : fake_(dir_.path()) {}
  // Routes given to the fake carry the /dz prefix while the paths passed to get() leave it out:
  // "/ok" is served by "/dz/ok".
  std::string base() const { return fake_.base() + "/dz"; }
  // The options point at the fixture's own throttle, so they must not be used once the test object
  // is gone.
  dz::RequestOptions unpaced() { return {&unpaced_, 3000ms}; }
  // Folds both outcomes into one string so that a table can compare them: the JSON text on
  // success, or "error: " followed by the message with its bracketed kind tag.
  std::string get(const std::string& path, std::chrono::milliseconds timeout = 3000ms) {
    auto r = dz::get_json(base() + path, {&unpaced_, timeout});
    return r ? r->dump() : "error: " + r.error();
  }
  // Comparing the text checks the key order and the difference between null and an empty string as
  // well as the values.
  static std::string dump(const auto& record) { return Json(record).dump(); }

  // Must stay declared above fake_: members are constructed in declaration order, and the fake is
  // given this directory's path. The directory is also destroyed after the fake.
  kal::test::TempDir dir_;
  kal::test::FakeCatalogue fake_;
  Throttle unpaced_{Throttle::Clock::duration::zero()};
};

// An error member that is null is no error and the body comes back whole. An error object, text or
// number is a refusal, and without a text message the wording falls back to "erreur inconnue". The
// 404 route shows that a message in the body is still used under an error status.
TEST_F(DeezerTest, AnswersAndErrors) {
  fake_.set_fixture(
      {{"routes",
        {{"/dz/ok", {{"json", {{"id", 1}, {"error", nullptr}}}}},
         {"/dz/list", {{"json", Json::array({1, 2})}}},
         {"/dz/message",
          {{"json", {{"error", {{"type", "DataException"}, {"message", "no data"}, {"code", 800}}}}}}},
         {"/dz/nomessage", {{"json", {{"error", {{"type", "DataException"}, {"code", 800}}}}}}},
         {"/dz/number_message", {{"json", {{"error", {{"message", 4}}}}}}},
         {"/dz/text", {{"json", {{"error", "oops"}}}}},
         {"/dz/number", {{"json", {{"error", 5}}}}},
         {"/dz/status", {{"status", 404}, {"json", {{"error", {{"message", "Quota limit exceeded"}}}}}}},
         {"/dz/html",
          {{"status", 502},
           {"headers", {{"Content-Type", "text/html"}}},
           {"body", "<html>Bad gateway</html>"}}},
         {"/dz/cut", {{"cut", true}, {"json", {{"data", Json::array({"a", "b", "c"})}}}}},
         {"/dz/slow", {{"delay_head", 30}, {"json", Json::object()}}}}}});
  // {path, answer}
  const std::pair<const char*, const char*> cases[] = {
      {"/ok", R"({"id":1,"error":null})"},
      {"/list", "[1,2]"},
      {"/message", "error: Deezer : no data [refused:Deezer]"},
      {"/nomessage", "error: Deezer : erreur inconnue [refused:Deezer]"},
      {"/number_message", "error: Deezer : erreur inconnue [refused:Deezer]"},
      {"/text", "error: Deezer : erreur inconnue [refused:Deezer]"},
      {"/number", "error: Deezer : erreur inconnue [refused:Deezer]"},
      {"/status", "error: Deezer : Quota limit exceeded [refused:Deezer]"},
  };
  for (const auto& [path, answer] : cases) EXPECT_EQ(get(path), answer) << path;
  // {path, kind tag}: unreadable under an error status is a refusal.
  const std::pair<const char*, const char*> unreadable[] = {{"/html", " [refused:Deezer]"},
                                                            {"/cut", " [bad_answer:Deezer]"}};
  // The middle of these messages is left out of the comparison; only the opening words and the
  // closing tag are fixed. The truncated answer has no error status, so it is tagged bad_answer
  // instead of refused.
  for (const auto& [path, tag] : unreadable) {
    const std::string got = get(path);
    EXPECT_TRUE(got.starts_with("error: Réponse Deezer illisible : ") && got.ends_with(tag))
        << path << ": " << got;
  }
  // The one second limit runs out before the delayed head arrives, and a timeout is reported as
  // unreachable, not as an unreadable answer.
  const std::string slow = get("/slow", 1s);
  EXPECT_TRUE(slow.starts_with("error: Deezer injoignable : ") && slow.ends_with(" [unreachable:Deezer]"))
      << slow;
  // A port that was just found free has no listener, so the connection itself fails. This must
  // give the same wording and tag as the timeout above.
  const int closed = kal::test::free_loopback_port();
  auto r = dz::get_json("http://127.0.0.1:" + std::to_string(closed) + "/dz/ok", unpaced());
  ASSERT_FALSE(r);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(r.error().rfind("Deezer injoignable : ", 0), 0u) << r.error();
  EXPECT_TRUE(r.error().ends_with(" [unreachable:Deezer]")) << r.error();

  // No header of the program's own.
  const Json log = fake_.log();
  // Stops the test here if nothing was logged, because the next line indexes the first entry.
  ASSERT_FALSE(log.empty());
  EXPECT_FALSE(log[0]["headers"].contains("User-Agent")) << log[0].dump();
}

// Timeline in ms: the failed call leaves at 0, the second is held until 150, the third comes at
// 1150 and passes freely, and the fourth comes at 1250 and is held 50 until 1300. The sleeps are
// therefore 150 and 50.
TEST_F(DeezerTest, CallsAtOnceArePacedAndALaterCallDoesNotWait) {
  // A clock that only moves by the sleeps it is asked for, and by the test.
  std::vector<Throttle::Clock::duration> sleeps;
  Throttle::Clock::time_point now{};
  // Both callbacks capture by reference, so the clock value and the list of sleeps have to be
  // declared before the throttle and outlive it.
  Throttle paced(
      dz::spacing, [&] { return now; },
      [&](Throttle::Clock::duration d) {
        // The sleep has to move the clock as well as be recorded, since the later gaps are
        // measured from the time at which the held call left.
        sleeps.push_back(d);
        now += d;
      });
  fake_.set_fixture({{"routes", {{"/dz/ok", {{"json", Json::object()}}}}}});
  const int closed = kal::test::free_loopback_port();
  // A failed request counts as a call.
  EXPECT_FALSE(dz::get_json("http://127.0.0.1:" + std::to_string(closed) + "/dz/ok", {&paced}));
  // The clock has not moved since the failed call, so the whole spacing is still owed.
  EXPECT_TRUE(dz::get_json(base() + "/ok", {&paced}));
  EXPECT_EQ(sleeps, (std::vector<Throttle::Clock::duration>{150ms}));
  // Well past the spacing: the next call must add nothing to the list of sleeps.
  now += 1s;
  EXPECT_TRUE(dz::get_json(base() + "/ok", {&paced}));
  // Only 100 of the 150 ms have passed, so the following call owes the remaining 50.
  now += 100ms;
  EXPECT_TRUE(dz::get_json(base() + "/ok", {&paced}));
  EXPECT_EQ(sleeps, (std::vector<Throttle::Clock::duration>{150ms, 50ms}));
}

// Uses real time and real threads, unlike the test above, and compares the times at which the fake
// logged the two requests.
TEST_F(DeezerTest, TwoCallsAtOnceReachTheServerSpacedApart) {
  fake_.set_fixture({{"routes", {{"/dz/ok", {{"json", Json::object()}}}}}});
  // Each thread writes its own element. An array of bool keeps them as separate objects, whereas
  // std::vector<bool> packs its bits and the two writes would race.
  std::array<bool, 2> ok{};
  // No options are passed, so both threads go through the throttle that get_json uses by default;
  // one made in the test would not show that they share it.
  std::thread first([&] { ok[0] = dz::get_json(base() + "/ok").has_value(); });
  std::thread second([&] { ok[1] = dz::get_json(base() + "/ok").has_value(); });
  // Both joins must come before the results and the log are read, or a request could still be
  // under way.
  first.join();
  second.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  const Json log = fake_.log();
  // Both entries are indexed below. The bound there is 0.1 s and not 0.15 s to leave 50 ms for the
  // difference in connection time.
  ASSERT_EQ(log.size(), 2u);
  // Each request leaves at its own pass of the gate, 150 ms apart, less what
  // the first one's connection took longer than the second's.
  EXPECT_GE(log[1]["time"].get<double>() - log[0]["time"].get<double>(), 0.1) << log.dump();
}

// One optional sign followed by ASCII digits, and nothing else: spaces, a second sign, a fraction
// or non-ASCII bytes are refused. The largest signed 64-bit value passes and the next one up is
// refused. Since 0 marks a refusal in the table, the id "0" cannot be listed as an accepted case.
TEST(DeezerId, ReadLikeASigned64BitDecimal) {
  // {id, number or 0 for refused}
  const std::pair<const char*, long long> cases[] = {
      {"12", 12},      {"+12", 12}, {"-3", -3}, {"007", 7}, {"9223372036854775807", 9223372036854775807LL},
      {"1a", 0},       {" 1", 0},   {"1 ", 0},  {"", 0},    {"+", 0},
      {"-", 0},        {"+-1", 0},  {"--1", 0}, {"1.0", 0}, {"9223372036854775808", 0},
      {"\xd9\xa3", 0},
  };
  for (const auto& [id, number] : cases) {
    auto read = dz::read_id(id);
    if (number == 0) {
      ASSERT_FALSE(read) << id;
      // The message repeats the id exactly as given, spaces included; for the empty id it ends
      // right after the colon and space.
      EXPECT_EQ(read.error(), std::string("Identifiant Deezer invalide : ") + id);
    } else {
      // The value is dereferenced next, so a refusal has to end the test here.
      ASSERT_TRUE(read) << id;
      EXPECT_EQ(*read, number) << id;
    }
  }
}

TEST_F(DeezerTest, AlbumDetail) {
  // The fourth item is on disc 2 and lasts 61 seconds, so that its values differ from the defaults
  // of track_item.
  Json tracks = Json::array({track_item(101, "One", 1), track_item(102, "Two", 2),
                             track_item(103, nullptr, 3), track_item(104, "Four", 4, 2, 61)});
  tracks.push_back({{"title", "Bare"}});  // no id, position, disc, artist or duration
  // Album 5 is complete and offers two genres and two covers. Album -3 has a number as title and a
  // date of three characters, and no id in its body. Album 7 has an empty genre list and a number
  // where the tracks should be.
  fake_.set_fixture(
      {{"routes",
        {{"/dz/album/5",
          {{"json",
            {{"id", 5},
             {"title", "Album"},
             {"artist", {{"name", "Anna"}}},
             {"release_date", "1999-04-01"},
             {"genres", {{"data", Json::array({{{"id", 1}, {"name", "Pop"}}, {{"name", "Rock"}}})}}},
             {"cover_medium", "m.jpg"},
             {"cover_big", "b.jpg"},
             {"tracks", {{"data", tracks}}}}}}},
         {"/dz/album/-3", {{"json", {{"title", 7}, {"release_date", "199"}, {"cover_medium", "m.jpg"}}}}},
         {"/dz/album/7",
          {{"json", {{"title", "Plain"}, {"genres", {{"data", Json::array()}}}, {"tracks", 5}}}}}}}});

  auto album = dz::album_detail(base(), "5", unpaced());
  ASSERT_TRUE(album) << album.error();
  EXPECT_EQ(album->id, "5");
  EXPECT_EQ(album->title, "Album");
  EXPECT_EQ(album->artist, "Anna");
  // The first four characters of 1999-04-01.
  EXPECT_EQ(album->year, "1999");
  // The first of the two genres is taken.
  EXPECT_EQ(album->genre, "Pop");
  // The big cover is preferred to the medium one, which is listed before it.
  EXPECT_EQ(album->cover, "b.jpg");
  // Five items went in and four come out; the checks below index up to the last of them.
  ASSERT_EQ(album->tracks.size(), 4u);
  // The untitled third track is left out; keys are places in Deezer's list.
  std::vector<int> keys;
  for (const auto& t : album->tracks) keys.push_back(t.key);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 4, 5}));
  // The numeric id 104 becomes text, and the composer is null because the item names none.
  EXPECT_EQ(
      dump(album->tracks[2]),
      R"({"key":4,"position":4,"disc":2,"title":"Four","artist":"Anna","duration":61,"composer":null,"id":"104"})");
  // Without a track_position the place in the list, 5, serves as position, and a missing
  // disk_number counts as disc 1. The missing id becomes an empty string and does not drop the
  // track.
  EXPECT_EQ(
      dump(album->tracks[3]),
      R"({"key":5,"position":5,"disc":1,"title":"Bare","artist":"","duration":0,"composer":null,"id":""})");

  // A negative id is requested with its sign; a short date gives no year.
  album = dz::album_detail(base(), "-3", unpaced());
  ASSERT_TRUE(album) << album.error();
  // The id comes from the request, as the body has none. A title that is not text reads as empty,
  // and the medium cover is used when there is no big one.
  EXPECT_EQ(dump(*album),
            R"({"id":"-3","title":"","artist":"","year":null,"genre":null,"cover":"m.jpg","tracks":[]})");
  // "+7" is requested as 7; no tracks list gives no tracks.
  album = dz::album_detail(base(), "+7", unpaced());
  ASSERT_TRUE(album) << album.error();
  EXPECT_EQ(dump(*album),
            R"({"id":"7","title":"Plain","artist":"","year":null,"genre":null,"cover":null,"tracks":[]})");

  auto refused = dz::album_detail(base(), "5x", unpaced());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Identifiant Deezer invalide : 5x");
  // No route exists for album 6, so the fake's own answer is what gets read.
  auto missing = dz::album_detail(base(), "6", unpaced());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Deezer : erreur inconnue [refused:Deezer]");  // the fake's {"error":"Not Found"}

  const Json log = fake_.log();
  // The four requests are for 5, -3, 7 and 6.
  ASSERT_EQ(log.size(), 4u);  // nothing sent for "5x"
  EXPECT_EQ(log[1]["path"], "/dz/album/-3");
  EXPECT_EQ(log[2]["path"], "/dz/album/7");
}

// An album hit needs an integer id and a text title; a missing, fractional or quoted id gives no
// hit. Other members fall back instead: a cover that is not text becomes null, a count of -1
// becomes 0, and 65537.0 is read as 65537. The medium cover is taken here even when an extra large
// one is present.
TEST(DeezerItems, SearchItemsAndRefusals) {
  // {item, album hit or "-"}
  const std::pair<const char*, const char*> albums[] = {
      {R"({"id":3,"title":"A","artist":{"name":"B"},"cover_medium":"c","cover_xl":"x","nb_tracks":12})",
       R"({"id":"3","title":"A","artist":"B","cover":"c","track_count":12,"detail":null})"},
      {R"({"id":4,"title":"A","nb_tracks":65537.0})",
       R"({"id":"4","title":"A","artist":"","cover":null,"track_count":65537,"detail":null})"},
      {R"({"id":4,"title":"A","nb_tracks":-1,"cover_medium":5})",
       R"({"id":"4","title":"A","artist":"","cover":null,"track_count":0,"detail":null})"},
      {R"({"id":1.5,"title":"A"})", "-"},
      {R"({"title":"A"})", "-"},
      {R"({"id":"3","title":"A"})", "-"},
      {R"({"id":3,"title":5})", "-"},
      {R"({"id":3})", "-"},
      {R"([3,"A"])", "-"},
  };
  // The items are parsed from text so that 65537.0 reaches the reader as a floating-point number.
  for (const auto& [item, hit] : albums) {
    auto made = dz::album_hit(Json::parse(item));
    EXPECT_EQ(made ? Json(*made).dump() : "-", hit) << item;
  }
  // The second item has text where the album object should be and a fractional duration: it still
  // gives a hit, with an empty album, no cover and duration 0.
  const std::pair<const char*, const char*> tracks[] = {
      {R"({"id":8,"title":"T","artist":{"name":"B"},"album":{"title":"A","cover_medium":"c"},"duration":215})",
       R"({"id":"8","title":"T","artist":"B","album":"A","cover":"c","duration":215})"},
      {R"({"id":8,"title":"T","album":"A","duration":2.5})",
       R"({"id":"8","title":"T","artist":"","album":"","cover":null,"duration":0})"},
      {R"({"id":8.5,"title":"T"})", "-"},
      {R"({"title":"T"})", "-"},
      {R"({"id":8,"title":null})", "-"},
  };
  for (const auto& [item, hit] : tracks) {
    auto made = dz::track_hit(Json::parse(item));
    EXPECT_EQ(made ? Json(*made).dump() : "-", hit) << item;
  }
}

TEST_F(DeezerTest, Searches) {
  // The second album has a fractional id and must be dropped without failing the search. The track
  // answer has no data member at all, which reads as no results and not as an error.
  fake_.set_fixture(
      {{"routes",
        {{"/dz/search/album",
          {{"json", {{"data", Json::array({{{"id", 1}, {"title", "A"}}, {{"id", 1.5}, {"title", "B"}}})}}}}},
         {"/dz/search/track", {{"json", {{"total", 0}}}}}}}});
  // The slash, the spaces and the accented letter all need escaping in the query string.
  auto albums = dz::search_albums(base(), "Blue/Green Days é", 0, unpaced());
  ASSERT_TRUE(albums) << albums.error();
  ASSERT_EQ(albums->size(), 1u);
  EXPECT_EQ((*albums)[0].id, "1");
  auto tracks = dz::search_tracks(base(), "x", 500, unpaced());
  ASSERT_TRUE(tracks) << tracks.error();
  EXPECT_TRUE(tracks->empty());
  const Json log = fake_.log();
  ASSERT_EQ(log.size(), 2u);
  // A space is sent as %20, not as a plus sign, and a limit of 0 is sent along instead of being
  // left out.
  EXPECT_EQ(log[0]["query"], "q=Blue%2FGreen%20Days%20%C3%A9&limit=0");
  EXPECT_EQ(log[1]["path"], "/dz/search/track");
  // A limit of 500 is passed on without a cap.
  EXPECT_EQ(log[1]["query"], "q=x&limit=500");
}

TEST_F(DeezerTest, TrackValues) {
  Json thirty = Json::array();
  // Tracks 1 to 14 are on disc 1 and 15 to 30 on disc 2, where positions start again: i = 15 gives
  // position 1 and i = 30 gives 16. A total of 30 thus proves that both discs were counted.
  for (int i = 1; i <= 30; ++i)
    thirty.push_back(track_item(200 + i, "T" + std::to_string(i), i <= 14 ? i : i - 14, i <= 14 ? 1 : 2));
  // The track's embedded album has just a small cover, so the extra large one in the result can
  // come only from the album request.
  const Json album_object = {{"id", 20}, {"title", "Big"}, {"cover_small", "s.jpg"}};
  fake_.set_fixture(
      {{"routes",
        {{"/dz/track/1",
          {{"json",
            {{"id", 1},
             {"title", "Lone"},
             {"artist", {{"name", "Bo"}}},
             {"album", {{"id", 99}, {"title", "Gone"}, {"cover_big", "b.jpg"}, {"cover_xl", 5}}},
             {"release_date", "2001-02-03"},
             {"track_position", 0},
             {"disk_number", 65537}}}}},
         {"/dz/track/2",
          {{"json",
            {{"id", 2},
             {"title", "Far"},
             {"album", album_object},
             {"track_position", 3},
             {"disk_number", 2}}}}},
         {"/dz/album/20",
          {{"json",
            {{"title", "Big"},
             {"artist", {{"name", "Cy"}}},
             {"release_date", "1987"},
             {"genres", {{"data", Json::array({{{"name", "Jazz"}}})}}},
             {"cover_xl", "xl.jpg"},
             {"tracks", {{"data", thirty}}}}}}},
         {"/dz/track/3", {{"json", {{"title", 4}, {"album", {{"id", "20"}}}}}}}}}});

  // The album cannot be read: its values stay absent.
  auto values = dz::track_values(base(), "1", unpaced());
  ASSERT_TRUE(values) << values.error();
  // Album title, year and cover come from the track's own answer. Position 0 is kept as 0, not
  // turned into null. Disc 65537 comes out as 1, the value of its low 16 bits. The cover_xl that
  // is a number is passed over for cover_big.
  EXPECT_EQ(dump(*values),
            R"({"title":"Lone","artist":"Bo","album":"Gone","album_artist":null,"year":"2001","genre":null,)"
            R"("track_number":0,"total_tracks":null,"disc_number":1,"composer":null,"cover":"b.jpg"})");
  // The year and the cover from the album; the whole album counted.
  values = dz::track_values(base(), "2", unpaced());
  ASSERT_TRUE(values) << values.error();
  // The track has no artist and its artist stays empty; the album's artist goes into album_artist
  // alone.
  EXPECT_EQ(dump(*values),
            R"({"title":"Far","artist":"","album":"Big","album_artist":"Cy","year":"1987","genre":"Jazz",)"
            R"("track_number":3,"total_tracks":30,"disc_number":2,"composer":null,"cover":"xl.jpg"})");
  // An album id that is no integer is not read.
  values = dz::track_values(base(), "3", unpaced());
  ASSERT_TRUE(values) << values.error();
  // A track with a numeric title still gives a record, with an empty title. Compare the search
  // items above, where such a title gives no hit.
  EXPECT_EQ(dump(*values),
            R"({"title":"","artist":"","album":"","album_artist":null,"year":null,"genre":null,)"
            R"("track_number":null,"total_tracks":null,"disc_number":null,"composer":null,"cover":null})");

  auto refused = dz::track_values(base(), "x1", unpaced());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Identifiant Deezer invalide : x1");
  // A failed album request is tolerated, but when the track itself cannot be read the whole call
  // fails.
  auto missing = dz::track_values(base(), "4", unpaced());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Deezer : erreur inconnue [refused:Deezer]");

  std::vector<std::string> paths;
  for (const Json& entry : fake_.log()) paths.push_back(entry["path"]);
  // The order shows the track being read before its album. Track 3 is followed by no album
  // request, because its album id is text, and "x1" sent nothing.
  EXPECT_EQ(paths, (std::vector<std::string>{"/dz/track/1", "/dz/album/99", "/dz/track/2", "/dz/album/20",
                                             "/dz/track/3", "/dz/track/4"}));
}

// The records are filled by member order, so moving a member in one of these types would shift the
// values here.
TEST(MetadataRecords, KeyOrderAndNulls) {
  ms::AlbumHit hit{"1", "T", "A", std::nullopt, 3, std::nullopt};
  EXPECT_EQ(Json(hit).dump(),
            R"({"id":"1","title":"T","artist":"A","cover":null,"track_count":3,"detail":null})");
  ms::TrackHit track{"1@2", "T", "A", "L", "c", 4};
  EXPECT_EQ(Json(track).dump(),
            R"({"id":"1@2","title":"T","artist":"A","album":"L","cover":"c","duration":4})");
  ms::AlbumDetail album{
      "9", "T", "A", "2001", "Pop", std::nullopt, {ms::AlbumTrack{1, 1, 1, "x", "", 0, "C", "r"}}};
  EXPECT_EQ(
      Json(album).dump(),
      R"({"id":"9","title":"T","artist":"A","year":"2001","genre":"Pop","cover":null,"tracks":)"
      R"([{"key":1,"position":1,"disc":1,"title":"x","artist":"","duration":0,"composer":"C","id":"r"}]})");
  // In an untouched record the three plain texts are empty strings and everything else is null.
  EXPECT_EQ(Json(ms::TrackValues{}).dump(),
            R"({"title":"","artist":"","album":"","album_artist":null,"year":null,"genre":null,)"
            R"("track_number":null,"total_tracks":null,"disc_number":null,"composer":null,"cover":null})");
}

// A source is read from its name or from an object whose single key is the name and whose value is
// null. Names are case-sensitive, and with two keys the object is refused for its size even if
// both names are known.
TEST(MetadataRecords, SourceForms) {
  // {JSON, source or the error}
  const std::pair<const char*, const char*> cases[] = {
      {R"("deezer")", "deezer"},
      {R"("musicbrainz")", "musicbrainz"},
      {R"({"deezer":null})", "deezer"},
      {R"({"musicbrainz":null})", "musicbrainz"},
      {R"("Deezer")", "unknown variant `Deezer`, expected `deezer` or `musicbrainz`"},
      {R"({"Deezer":null})", "unknown variant `Deezer`, expected `deezer` or `musicbrainz`"},
      {R"({"deezer":1})", "invalid type: integer `1`, expected unit variant"},
      {R"({"deezer":null,"musicbrainz":null})", "invalid length 2, expected a map with a single key"},
      {"5", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& [json, expected] : cases) {
    auto read = kal::platform::json::read<ms::Source>(Json::parse(json));
    // Reduces the outcome to one string, so that the table can hold names and error messages in
    // the same column.
    const std::string got = !read ? read.error() : *read == ms::Source::deezer ? "deezer" : "musicbrainz";
    EXPECT_EQ(got, expected) << json;
  }
}

}  // namespace
