// The LRCLIB lookup against a stand-in of the service on loopback: which
// requests go out, what they carry, and what comes back.
#include "core/audio_lyrics/lrclib_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/json/json.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"

namespace {

namespace lrclib = kal::core::audio_lyrics::lrclib_client;
using kal::platform::json::Json;

// The id is how the tests tell which record came back; the duration equals the 181 that fetch()
// asks for.
const Json synced_record = {
    {"id", 7},           {"trackName", "Song"},   {"artistName", "Band"}, {"albumName", "Album"},
    {"duration", 181.0}, {"instrumental", false}, {"plainLyrics", "la"},  {"syncedLyrics", "[00:01.00]la"}};
// A null syncedLyrics means words without timing, so a lookup that returns this record still leads
// to the search.
const Json plain_record = {
    {"id", 8}, {"duration", 181.0}, {"plainLyrics", "plain"}, {"syncedLyrics", nullptr}};
const Json not_found = {{"status", 404},
                        {"json", {{"code", 404}, {"name", "TrackNotFound"}, {"message", "Failed to find"}}}};

Json answer(const Json& body) {
  return {{"json", body}};
}

class LrclibClient : public ::testing::Test {
 protected:
  lrclib::Service service() const {
    lrclib::Service s;
    s.base_url = fake_.base();
    s.timeout = std::chrono::milliseconds(3000);
    return s;
  }
  auto fetch() { return lrclib::fetch_lyrics(service(), "Band", "Song", std::string("Album"), 181); }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Json& entry : fake_.log()) out.push_back(entry["path"].get<std::string>());
    return out;
  }

  kal::test::TempDir dir_;
  kal::test::FakeCatalogue fake_{dir_.path()};
};

// The result has two layers: an error, or an optional record that is empty when nothing was found.
// A synced record from the lookup ends the work after one request; a plain one is held while the
// search runs and is returned if the search brings nothing synced.
TEST_F(LrclibClient, AsksTheSearchOnlyWhenTheLookupHasNoSyncedLyrics) {
  struct Case {
    const char* name;
    Json get;
    Json search;
    std::optional<std::int64_t> id;  // of the record returned, none for nothing
    std::vector<std::string> asked;
  } cases[] = {
      {"synced at once", answer(synced_record), answer(Json::array()), 7, {"/api/get"}},
      {"nothing anywhere", not_found, answer(Json::array()), std::nullopt, {"/api/get", "/api/search"}},
      {"plain kept when the search has no synced",
       answer(plain_record),
       answer(Json::array({plain_record})),
       8,
       {"/api/get", "/api/search"}},
      {"plain search results are not taken",
       not_found,
       answer(Json::array({plain_record})),
       std::nullopt,
       {"/api/get", "/api/search"}},
      {"a record without texts counts as none",
       answer({{"id", 3}, {"instrumental", true}}),
       answer(Json::array({synced_record})),
       7,
       {"/api/get", "/api/search"}},
      {"a failed search is no error",
       not_found,
       {{"status", 500}, {"body", "oops"}},
       std::nullopt,
       {"/api/get", "/api/search"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.set_fixture({{"routes", {{"/api/get", c.get}, {"/api/search", c.search}}}});
    // The log still holds the requests of earlier cases, so only entries from this index on belong
    // to the current one.
    const std::size_t before = paths().size();
    const auto found = fetch();
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->has_value(), c.id.has_value());
    if (*found && c.id) { EXPECT_EQ((*found)->id, *c.id); }
    const auto all = paths();
    std::vector<std::string> asked;
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i] != "/_log") asked.push_back(all[i]);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(LrclibClient, AnEmptySyncedTextIsReturnedUnchangedWhenTheSearchHasNoBetter) {
  // An empty text differs from a missing one: synced_lyrics is an optional, and an absent value
  // would not compare equal to "" below.
  const Json empty_synced = {{"id", 9}, {"plainLyrics", "words"}, {"syncedLyrics", ""}};
  fake_.set_fixture(
      {{"routes", {{"/api/get", answer(empty_synced)}, {"/api/search", answer(Json::array())}}}});
  const auto found = fetch();
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  EXPECT_EQ((*found)->synced_lyrics, "");
  EXPECT_EQ((*found)->plain_lyrics, "words");
}

// Only the start of each message is compared, since what follows a parse error depends on the
// parser. The bad search element stands beside a usable synced record, yet the whole lookup must
// fail instead of skipping it.
TEST_F(LrclibClient, FailuresNameTheRequestAndTheStatus) {
  struct Case {
    const char* name;
    Json get;
    Json search;
    std::string error_start;
  } cases[] = {
      {"lookup refused",
       {{"status", 503}},
       answer(Json::array()),
       "LRCLIB /get returned 503 Service Unavailable"},
      {"lookup not JSON", {{"body", "<html>"}}, answer(Json::array()), "LRCLIB /get JSON parse error: "},
      {"lookup of the wrong type", answer({{"id", 1.5}, {"plainLyrics", "x"}}), answer(Json::array()),
       "LRCLIB /get JSON parse error: "},
      {"one bad search element", not_found, answer(Json::array({synced_record, {{"duration", "x"}}})),
       "LRCLIB /search JSON parse error: "},
      {"search cut", not_found, {{"json", Json::array({synced_record})}, {"cut", true}}, "LRCLIB /search"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.set_fixture({{"routes", {{"/api/get", c.get}, {"/api/search", c.search}}}});
    const auto found = fetch();
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with(c.error_start)) << found.error();
  }
}

// The error is one string that carries both a readable text and a tag; read_tag gets the failure
// kind and the service name back out of it. A status such as 503 or 403 counts as refused, while a
// body that is cut or does not parse counts as bad_answer.
TEST_F(LrclibClient, FailuresCarryTheirKind) {
  using kal::platform::curl::Failure;
  struct Case {
    const char* name;
    Json get;  // null: the lookup goes to a closed port
    Json search;
    Failure kind;
  } cases[] = {
      {"nothing listens", nullptr, nullptr, Failure::unreachable},
      {"lookup 503", {{"status", 503}}, answer(Json::array()), Failure::refused},
      {"lookup 403", {{"status", 403}, {"body", "no"}}, answer(Json::array()), Failure::refused},
      {"lookup garbage", {{"body", "{\"id\": 1, \"plain"}}, answer(Json::array()), Failure::bad_answer},
      {"search garbage", not_found, {{"body", "[{"}}, Failure::bad_answer},
      {"search cut", not_found, {{"json", Json::array({synced_record})}, {"cut", true}}, Failure::bad_answer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lrclib::Service s = service();
    if (c.get.is_null())
      s.base_url = "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port());
    else
      fake_.set_fixture({{"routes", {{"/api/get", c.get}, {"/api/search", c.search}}}});
    // No album and a duration of 0 leave both keys out of the query.
    const auto found = lrclib::fetch_lyrics(s, "Band", "Song", std::nullopt, 0);
    ASSERT_FALSE(found);
    const auto tag = kal::platform::curl::read_tag(found.error());
    ASSERT_TRUE(tag) << found.error();
    EXPECT_EQ(tag->kind, c.kind) << found.error();
    EXPECT_EQ(tag->service, "LRCLIB");
    EXPECT_TRUE(found.error().starts_with("LRCLIB /")) << "the text keeps its start: " << found.error();
  }
}

TEST_F(LrclibClient, SendsTheUserAgentAndTheQueryKeysInOrder) {
  fake_.set_fixture({{"routes", {{"/api/get", not_found}, {"/api/search", answer(Json::array())}}}});
  // The ampersand has to travel as %26, or it would end the artist's name and begin a new key; é
  // is two bytes in UTF-8 and becomes %C3%A9.
  ASSERT_TRUE(lrclib::fetch_lyrics(service(), "Rock & Roll", "é", std::nullopt, 0));
  const Json log = fake_.log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0]["query"], "artist_name=Rock%20%26%20Roll&track_name=%C3%A9");
  EXPECT_EQ(log[1]["path"], "/api/search");
  bool agent = false;
  for (const auto& [name, value] : log[0]["headers"].items())
    if (name == "User-Agent" || name == "user-agent") agent = value == lrclib::user_agent();
  EXPECT_TRUE(agent) << log[0]["headers"].dump();
  EXPECT_TRUE(lrclib::user_agent().starts_with("Kalvestra/0.1.4 ("));
}

TEST_F(LrclibClient, AServiceThatNeverAnswersEndsAtTheTimeOut) {
  // Only the lookup has a route, and its answer is held back past the 300 ms set below, so the
  // error has to name /get.
  fake_.set_fixture({{"routes", {{"/api/get", {{"delay_head", 30}}}}}});
  lrclib::Service s = service();
  s.timeout = std::chrono::milliseconds(300);
  const auto found = lrclib::fetch_lyrics(s, "Band", "Song", std::nullopt, 0);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().starts_with("LRCLIB /get failed: ")) << found.error();
}

TEST(LrclibClientDown, AServiceNotListeningFailsTheLookup) {
  lrclib::Service s;
  s.base_url = "http://127.0.0.1:9";  // discard port: nothing listens there
  s.timeout = std::chrono::milliseconds(3000);
  const auto found = lrclib::fetch_lyrics(s, "Band", "Song", std::nullopt, 0);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().starts_with("LRCLIB /get failed: ")) << found.error();
}

// Both fetches go to the same server with the same self-signed certificate. Only ca_file changes
// between them, so it alone decides whether the connection is accepted.
TEST(LrclibClientTls, TheServiceIsTrustedOnlyThroughTheGivenCertificates) {
  kal::test::TempDir dir;
  const auto key = dir.path() / "key.pem", cert = dir.path() / "cert.pem";
  // Makes a key without a passphrase, so that nothing waits for input, and a certificate valid for
  // one day. The subjectAltName holds an IP address because the service is reached by address, not
  // by host name. Needs openssl at exactly this path.
  const auto made =
      kal::test::run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                              "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", key.string(), "-out", cert.string()},
                             {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string()});
  ASSERT_EQ(made.status, 0) << made.err;
  kal::test::FakeCatalogue fake(dir.path(), cert, key);
  fake.set_fixture({{"routes", {{"/api/get", answer(synced_record)}}}});
  lrclib::Service s;
  s.base_url = fake.base();
  s.timeout = std::chrono::milliseconds(5000);
  const auto refused = lrclib::fetch_lyrics(s, "Band", "Song", std::nullopt, 0);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("LRCLIB /get failed: ")) << refused.error();
  s.ca_file = cert;
  const auto found = lrclib::fetch_lyrics(s, "Band", "Song", std::nullopt, 0);
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  EXPECT_EQ((*found)->id, 7);
}

}  // namespace
