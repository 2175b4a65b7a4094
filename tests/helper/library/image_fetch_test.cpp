// Picture searches and downloads against the fake catalogue, and the gate
// every fetched picture passes.
#include "helper/library/image_fetch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/artwork/artwork_fixture.hpp"

namespace {

namespace lib = kal::helper::library;
using kal::platform::json::Json;

// Runs artwork searches and downloads against a local fake server whose routes each test sets,
// then compares the values, error texts and logged requests. A search yields three outcomes that
// the tests keep apart: an error, a success without a picture, and a picture's address. Portraits
// chain the two steps, search first and then the download of the address found, and fetched bytes
// must pass a check of size and readability. Routes have to be in place before the client sends
// its request.
class ImageFetchTest : public kal::test::ArtworkFetchTest {
 protected:
  lib::DeezerClient client() {
    // The base ends in a slash on purpose: the request log must still show /search/album, without
    // a doubled slash.
    auto made = lib::client_deezer(fake_->base() + "/", 5);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
  }
  // search_first as "value", "none" or "error: text".
  std::string first(const std::string& path, std::span<const std::string_view> keys) {
    auto c = client();
    auto got = lib::search_first(c, fake_->base() + path, keys);
    // The outer result holds failures and the inner optional holds an answer without a usable
    // picture, so "none" is a success.
    if (!got) return "error: " + got.error();
    return *got ? **got : "none";
  }
};

// Missing or wrongly typed data counts as no picture, while an error member, an HTTP error status
// or a body that isn't JSON is a failure.
TEST_F(ImageFetchTest, SearchFirstReadsTheFirstHitLeniently) {
  const std::string real = "https://cdn.example/images/artist/abc/1000x1000.jpg";
  struct Case {
    const char* name;
    const char* route;  // REAL stands for the real picture's address
    bool artist;        // artist keys, else album keys
    std::string expected;
  };
  // A null value lets the next key be tried, but a placeholder address ends the search: in the
  // first case picture_xl has an empty id between its slashes, so the real picture_big is not
  // used.
  const std::vector<Case> cases = {
      {"placeholder xl, real big",
       R"({"json": {"data": [{"picture_xl": "https://cdn.example/images/artist//1.jpg", "picture_big": "REAL"}]}})",
       true, "none"},
      {"md5 placeholder",
       R"({"json": {"data": [{"picture_xl": "https://e/images/artist/d41d8cd98f00b204e9800998ecf8427e/x.jpg"}]}})",
       true, "none"},
      {"cover_xl null", R"({"json": {"data": [{"cover_xl": null, "cover_big": "REAL"}]}})", false, real},
      {"cover_medium only", R"({"json": {"data": [{"cover_medium": "REAL"}]}})", false, real},
      {"error at 200", R"({"json": {"error": {"type": "Exception", "message": "Quota limit", "code": 4}}})",
       false, R"(error: Deezer : {"code":4,"message":"Quota limit","type":"Exception"} [refused:Deezer])"},
      {"error at 403", R"({"status": 403, "json": {"error": {"code": 4}}})", false,
       "error: HTTP 403 Forbidden [refused:Deezer]"},
      {"data empty", R"({"json": {"data": []}})", false, "none"},
      {"array body", R"({"json": [{"cover_xl": "REAL"}]})", false, "none"},
      {"no text value", R"({"json": {"data": [{"cover_xl": 3}]}})", false, "none"},
      {"not json", R"({"body": "not json"})", false, "error: "},
  };
  for (const auto& c : cases) {
    std::string route = c.route;
    // Only the first REAL is replaced, which is enough as no route holds more than one.
    if (auto at = route.find("REAL"); at != std::string::npos) route.replace(at, 4, real);
    fake_->set_fixture(Json{{"routes", {{"/s", Json::parse(route)}}}});
    const std::string got =
        first("/s", c.artist ? std::span<const std::string_view>(lib::artist_picture_keys)
                             : std::span<const std::string_view>(lib::album_picture_keys));
    // A bare "error: " accepts any message, because the wording for unreadable JSON is not fixed
    // here.
    if (c.expected == "error: ")
      EXPECT_TRUE(got.starts_with("error: ")) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Error texts end in a tag such as [refused:Deezer], which read_tag turns back into a kind and a
// service. No answer is unreachable, an error status or error member is refused, and a garbled or
// cut body is bad_answer.
TEST_F(ImageFetchTest, FailuresCarryTheirKind) {
  using kal::platform::curl::Failure;
  // A port that was just found free has no listener, so the connection itself fails.
  const std::string closed = "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port());
  struct Case {
    const char* name;
    Json route;  // of "/s"; null: the search goes to a closed port
    Failure kind;
  } cases[] = {
      {"nothing listens", nullptr, Failure::unreachable},
      {"no head in time", {{"delay_head", 30}}, Failure::unreachable},
      {"503", {{"status", 503}, {"body", "busy"}}, Failure::refused},
      {"403 with an error member", {{"status", 403}, {"json", {{"error", {{"code", 4}}}}}}, Failure::refused},
      {"an error member at 200", {{"json", {{"error", {{"code", 4}}}}}}, Failure::refused},
      {"garbage", {{"body", "{\"data\": [tru"}}, Failure::bad_answer},
      {"cut", {{"json", {{"data", Json::array()}}}, {"cut", true}}, Failure::bad_answer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.route.is_null()) fake_->set_fixture(Json{{"routes", {{"/s", c.route}}}});
    // The limit of 1 is far below the head's delay of 30, so that case fails early instead of
    // waiting for the answer.
    auto made = lib::client_deezer(c.route.is_null() ? closed : fake_->base(), 1);
    ASSERT_TRUE(made) << made.error();
    auto got = lib::search_first(*made, made->base + "/s", lib::album_picture_keys);
    ASSERT_FALSE(got);
    const auto tag = kal::platform::curl::read_tag(got.error());
    ASSERT_TRUE(tag) << got.error();
    EXPECT_EQ(tag->kind, c.kind) << got.error();
    EXPECT_EQ(tag->service, "Deezer");
  }
}

TEST_F(ImageFetchTest, SearchTextsArePercentEncodedByteByByte) {
  // A space becomes %20 and not a plus sign, and the slash is encoded too, so the name stays one
  // query value.
  EXPECT_EQ(lib::percent_encode("Rock & Roll/Live"), "Rock%20%26%20Roll%2FLive");
  // One letter gives two escapes, since é is the two bytes C3 A9 in UTF-8.
  EXPECT_EQ(lib::percent_encode("é"), "%C3%A9");
  EXPECT_EQ(lib::percent_encode("a-b.c_d~e+f"), "a-b.c_d~e%2Bf");
  auto c = client();
  (void)lib::search_first(c, lib::album_search_url(c.base, "Rock & Roll/Live"), lib::album_picture_keys);
  (void)lib::search_first(c, lib::artist_search_url(c.base, "é"), lib::artist_picture_keys);
  // The search results were dropped above; what counts is the requests as the server received
  // them, in the order sent.
  const auto log = fake_->log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/search/album");
  EXPECT_EQ(log[0]["query"], "q=Rock%20%26%20Roll%2FLive&limit=1");
  EXPECT_EQ(log[1]["path"], "/search/artist");
  EXPECT_EQ(log[1]["query"], "q=%C3%A9&limit=1");
  for (const auto& request : log) EXPECT_FALSE(request["headers"].contains("User-Agent")) << request.dump();
}

TEST_F(ImageFetchTest, PortraitDownloadsThroughTheGate) {
  const auto jpeg = picture("p.jpg", "navy");
  artist_search("Satie", hit("picture_xl", serve("p.jpg", jpeg)));
  artist_search("Ravel", hit("picture_xl", fake_->base() + "/img/missing.jpg"));
  artist_search("Nobody", Json{{"data", Json::array()}});
  publish();
  auto c = client();
  auto found = lib::deezer_portrait(c, "Satie");
  // Both layers are checked before the double dereference below: the call succeeded and it found a
  // picture.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, kal::test::read_bytes(jpeg));
  auto missing = lib::deezer_portrait(c, "Ravel");
  ASSERT_FALSE(missing);
  // A hit whose picture can't be downloaded is an error, unlike an artist without hits, who gives
  // a success with no picture.
  EXPECT_EQ(missing.error(), "téléchargement [refused:Deezer]");
  auto none = lib::deezer_portrait(c, "Nobody");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(lib::image_fetch::download(c.http, fake_->base() + "/img/missing.jpg"))
      << "a 404 gives nothing";
}

TEST_F(ImageFetchTest, TheGateRefusesWhatIsNoSanePicture) {
  const auto good = kal::test::read_bytes(picture("good.jpg", "olive", 200, 200));
  const auto cut = std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  // 20000 × 20000 is 400 million pixels, about 1.2 GB at three bytes each, declared by a far
  // smaller file.
  const auto bomb = kal::test::declared_png(20000, 20000);
  std::vector<std::uint8_t> big(good);
  // The data still starts with the whole good picture, so the refusal comes from its length, as
  // the expected message shows.
  big.resize(21u << 20, 0);  // a JPEG followed by padding: 21 MiB
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Only the start is compared; what follows the colon or the words "plus de" may vary.
    std::string error_start;  // "" when stored
  };
  const std::vector<Case> cases = {
      {"a picture", good, ""},
      {"400 Mpx declared", bomb, "image illisible : "},
      {"text", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}, "image illisible : "},
      {"a cut JPEG", cut, "image illisible : "},
      {"21 MiB", big, "réponse de plus de "},
  };
  auto c = client();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto file = dir_.path() / ("body" + std::to_string(i));
    kal::test::write_bytes(file, cases[i].bytes);
    // Each case gets an address of its own, b0, b1 and so on, and is published before it is
    // fetched.
    const std::string address = serve("b" + std::to_string(i), file);
    publish();
    auto got = lib::image_fetch::fetch_picture(c.http, address);
    if (cases[i].error_start.empty()) {
      ASSERT_TRUE(got) << cases[i].name << ": " << got.error().text;
      // An accepted picture comes back byte for byte, not encoded again.
      EXPECT_EQ(*got, cases[i].bytes);
    } else {
      ASSERT_FALSE(got) << cases[i].name;
      EXPECT_TRUE(got.error().text.starts_with(cases[i].error_start))
          << cases[i].name << ": " << got.error().text;
    }
  }
}

TEST_F(ImageFetchTest, CoverCandidatesKeepTheItemsThatMap) {
  // A and B map. C is dropped because it has no cover_medium and the last item because its title
  // is a number; neither spoils the rest of the list.
  const Json body = {
      {"data",
       {{{"title", "A"}, {"artist", {{"name", "X"}}}, {"cover_medium", "m1"}, {"cover_xl", "x1"}},
        {{"title", "B"}, {"cover_medium", "m2"}, {"cover_xl", nullptr}, {"cover_big", "b2"}},
        {{"title", "C"}, {"cover_xl", "x3"}},
        {{"title", 4}, {"cover_medium", "m4"}, {"cover_xl", "x4"}}}}};
  auto got = lib::cover_candidates(body.dump());
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ(Json(got->at(0)).dump(), R"({"title":"A","artist":"X","cover_small":"m1","cover_xl":"x1"})");
  // B has no artist, which becomes an empty text, and its null cover_xl is replaced by cover_big.
  // The dumps are compared as text, so the order of the members counts too.
  EXPECT_EQ(Json(got->at(1)).dump(), R"({"title":"B","artist":"","cover_small":"m2","cover_xl":"b2"})");
  // Here an error member gives an empty list, whereas search_first reports it as a failure; only
  // text that isn't JSON fails, as the last check shows.
  EXPECT_TRUE(lib::cover_candidates(R"({"error":{"code":4}})")->empty());
  EXPECT_TRUE(lib::cover_candidates("[1]")->empty());
  EXPECT_FALSE(lib::cover_candidates("<html>"));
}

}  // namespace
