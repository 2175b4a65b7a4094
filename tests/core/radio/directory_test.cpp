// The radio directory client against three stand-ins of the directory over
// TLS on loopback: the server list, the fail-over, the search's query, the
// top lists' cache and a station's streams by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/radio/directory.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/json/text.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"
#include "support/web_peers.hpp"

namespace {

namespace fs = std::filesystem;
namespace directory = kal::core::radio::directory;
using kal::platform::json::Json;
using namespace std::chrono_literals;

// One folder and one test authority for all the tests of this program. The program's HTTP client
// is told to accept that authority, without which its TLS connections to the peers would be
// refused. `ca` writes under `dir`, so `dir` has to come first.
struct Shared {
  kal::test::TempDir dir;
  kal::test::TestCa ca{dir.path()};
  Shared() { kal::platform::curl::set_program_ca_file(ca.ca_cert.string()); }
};

Shared& shared() {
  static Shared s;  // its folder removed at exit
  return s;
}

// The clocks handed to the directory client. SECONDS decides which server of the list comes first,
// MONOTONIC_S how old a cached list is; a test moves them instead of sleeping.
std::atomic<std::int64_t> SECONDS{0};
std::atomic<std::int64_t> MONOTONIC_S{0};

// Three peers play the directory's servers. Peer 0 also gives the server list, and all three are
// the mirrors used when that list cannot be read. Tests choose the answers with routes() and read
// back from the peers' logs which server was asked what.
class Directory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const fs::path dir = shared().dir.path() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + std::to_string(i));
      fs::create_directories(dir);
      peers[i] = std::make_unique<kal::test::FakeCatalogue>(dir, shared().ca.server_cert, shared().ca.server_key);
      names[i] = "127.0.0.1:" + std::to_string(peers[i]->port());
    }
    sorted = {names[0], names[1], names[2]};
    std::sort(sorted.begin(), sorted.end());
    // The client's state is shared by the whole program, so each test starts by dropping what the
    // one before left in it.
    directory::reset_for_tests();
    SECONDS = 0;
    MONOTONIC_S = 1000;
    directory::set_timing({8s, 2s, [] { return SECONDS.load(); },
                           [] { return std::chrono::steady_clock::time_point(std::chrono::seconds(MONOTONIC_S.load())); }});
    directory::set_endpoints({names[0], {names[0], names[1], names[2]}});
  }

  // The requests peer `i` got, over TLS ("/_log" itself is not logged).
  Json log(int i) const {
    const auto response = kal::platform::curl::CLIENT().get("https://" + names[i] + "/_log");
    // Thrown because a function that returns a value cannot use ASSERT; gtest reports the
    // exception as a failure of the test.
    if (!response) throw std::runtime_error(response.error().text);
    return kal::platform::json::parse(response->body).value();
  }
  std::vector<std::string> queries(int i, const std::string& path) const {
    std::vector<std::string> out;
    for (const Json& entry : log(i))
      if (entry["path"] == path) out.push_back(entry["query"].get<std::string>());
    return out;
  }
  // Turns a server's name back into the peer's index, needed because the client's order is not the
  // peers'. The name must be one of the three: any other gives 3, outside the array.
  int peer_of(const std::string& name) const {
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  }
  // Peer `i` answers "/json/servers" with `list` and `path` with `route`.
  void routes(int i, Json table) { peers[i]->set_fixture({{"routes", std::move(table)}}); }
  Json server_list(const std::vector<std::string>& list) const {
    Json out = Json::array();
    for (const std::string& n : list) out.push_back({{"name", n}});
    return out;
  }

  std::array<std::unique_ptr<kal::test::FakeCatalogue>, 3> peers;
  std::array<std::string, 3> names;
  std::vector<std::string> sorted;
};

TEST_F(Directory, ServerListSortedRotatedAndKept) {
  // Of these entries two servers should remain: the duplicate, the names with a slash or a space,
  // the number used as a name and the entry that is no object are all dropped without spoiling the
  // list.
  Json list = server_list({sorted[1], sorted[0], sorted[1], "bad/name", "a b"});
  list.push_back({{"name", 5}});
  list.push_back(7);
  routes(0, {{"/json/servers", {{"json", list}}}});
  // The seconds modulo the list's length give the first server: 0 % 2 starts at sorted[0], 1 % 2
  // at sorted[1].
  for (const std::int64_t seconds : {0, 1}) {
    directory::reset_for_tests();
    SECONDS = seconds;
    const std::vector<std::string> want =
        seconds == 0 ? std::vector{sorted[0], sorted[1]} : std::vector{sorted[1], sorted[0]};
    EXPECT_EQ(directory::servers(), want) << seconds;
    // The second call must give the same order from the stored list; the request count below shows
    // that it asked nothing.
    EXPECT_EQ(directory::servers(), want) << seconds;
  }
  EXPECT_EQ(queries(0, "/json/servers").size(), 2u);  // once per reset

  // An unreadable list: the mirrors, stored the same way.
  directory::reset_for_tests();
  routes(0, {{"/json/servers", {{"status", 200}, {"body", "<html>"}}}});
  SECONDS = 4;  // 4 % 3: the second of the sorted mirrors first
  EXPECT_EQ(directory::servers(), (std::vector{sorted[1], sorted[2], sorted[0]}));
  for (int i = 0; i < 3; ++i) routes(i, {{"/json/x", {{"json", Json::array()}}}});
  ASSERT_TRUE(directory::api("/json/x", {}));
  ASSERT_TRUE(directory::api("/json/x", {}));
  // Two requests from the loop and one for the unreadable list. The two api() calls add none, so
  // the mirrors are kept like a list that was read.
  EXPECT_EQ(queries(0, "/json/servers").size(), 3u);
}

// An error status or a stall sends the request on to the next server. A 200 answer that cannot be
// used (not JSON, too long, cut short) ends the call with an error, and the second server is not
// asked.
TEST_F(Directory, FailOver) {
  const Json doc = {{"ok", true}};
  // Spaces, one byte more than 4 MiB: 4,194,305.
  const Json big = {{"body", std::string((4u << 20) + 1, ' ')}};
  struct Case {
    const char* what;
    Json first, second;        // the routes of "/json/x" on the first two servers
    std::optional<Json> want;  // else the error's beginning
    std::string error = {};
    int asked_second = 1;
  };
  const Case cases[] = {
      {"404 then JSON", {{"status", 404}, {"json", doc}}, {{"json", Json::array()}}, std::optional<Json>(Json::array())},
      {"200 not JSON", {{"body", "nope"}}, {{"json", doc}}, {}, "réponse de l'annuaire illisible : ", 0},
      {"over 4 MiB", big, {{"json", doc}}, {}, "réponse de l'annuaire illisible : ", 0},
      {"a stall", {{"delay_head", 30}, {"json", Json::array()}}, {{"json", doc}}, std::optional<Json>(doc)},
      {"a cut body", {{"cut", true}, {"json", doc}}, {{"json", doc}}, {}, "réponse de l'annuaire illisible : ", 0},
  };
  for (const Case& c : cases) {
    // Drops the stored list, so each case starts again from the same first server.
    directory::reset_for_tests();
    const int first = peer_of(sorted[0]), second = peer_of(sorted[1]);
    // The list is asked of peer 0, which need not be `first`. If it has no such route, the client
    // takes the sorted mirrors, and their first two are the same servers, so the case holds either
    // way.
    routes(first, {{"/json/servers", {{"json", server_list({sorted[0], sorted[1]})}}}, {"/json/x", c.first}});
    routes(second, {{"/json/x", c.second}});
    // The log runs on through all the cases, so each one counts the difference.
    const std::size_t before = queries(second, "/json/x").size();
    const auto got = directory::api("/json/x", {});
    if (c.want) {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_TRUE(got.error().starts_with(c.error)) << c.what << ": " << got.error();
    }
    EXPECT_EQ(queries(second, "/json/x").size() - before, static_cast<std::size_t>(c.asked_second)) << c.what;
  }
}

// The two closed ports use up two of the three tries, so sorted[0] is the last server asked and
// the other two peers must see no request.
TEST_F(Directory, ThreeServersAtMost) {
  // Ports 1 and 2 are closed and sort before the peers' (ephemeral) ports.
  std::vector<std::string> five = {"127.0.0.1:1", "127.0.0.1:2", sorted[0], sorted[1], sorted[2]};
  for (int i = 0; i < 3; ++i) routes(i, {{"/json/x", {{"status", 503 + i}}}});
  routes(0, {{"/json/servers", {{"json", server_list(five)}}}, {"/json/x", {{"status", 503}}}});
  ASSERT_EQ(directory::servers(), five);
  const auto got = directory::api("/json/x", {});
  ASSERT_FALSE(got);
  // Each peer has its own status, 503, 504 or 505, so the text shows that the error kept is that
  // of the last server tried.
  EXPECT_EQ(got.error(), "annuaire des radios injoignable : HTTP " + std::to_string(503 + peer_of(sorted[0])));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(queries(i, "/json/x").size(), names[i] == sorted[0] ? 1u : 0u);
}

Json stations(std::initializer_list<std::pair<const char*, const char*>> name_url) {
  Json out = Json::array();
  for (const auto& [name, url] : name_url) out.push_back({{"name", name}, {"url", url}, {"countrycode", "FR"}});
  return out;
}

TEST_F(Directory, SearchQuery) {
  routes(0, {{"/json/servers", {{"json", server_list({names[0]})}}},
             {"/json/stations/search", {{"json", stations({{"Été FM", "http://a"}})}}}});
  struct Case {
    const char* term;
    std::optional<std::string> country, tag;
    std::optional<std::string> query;  // nothing: no request
  };
  // A blank term gives an empty result without a request. The term is trimmed; the tag is not, so
  // " rock" is sent as "+rock". A country is put in capitals and sent if it has two letters: "fr"
  // becomes FR, "France" is left out, and so is an empty tag.
  const Case cases[] = {
      {"  \t ", "FR", "rock", {}},
      {" Été fm ", "fr", " rock",
       "name=%C3%89t%C3%A9+fm&order=clickcount&reverse=true&hidebroken=true&limit=60&countrycode=FR&tag=+rock"},
      {"x", "France", "", "name=x&order=clickcount&reverse=true&hidebroken=true&limit=60"},
      {"x&y", std::nullopt, std::nullopt, "name=x%26y&order=clickcount&reverse=true&hidebroken=true&limit=60"},
  };
  for (const Case& c : cases) {
    const std::size_t before = queries(0, "/json/stations/search").size();
    const auto got = directory::search(c.term, c.country, c.tag);
    ASSERT_TRUE(got) << c.term << ": " << got.error();
    const std::vector<std::string> sent = queries(0, "/json/stations/search");
    ASSERT_EQ(sent.size() - before, c.query ? 1u : 0u) << c.term;
    if (!c.query) {
      EXPECT_TRUE(got->empty());
      continue;
    }
    EXPECT_EQ(sent.back(), *c.query);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].name, "Été FM");
  }
}

TEST_F(Directory, TopListCache) {
  const std::string us = "countrycode=US&order=clickcount&reverse=true&hidebroken=true&limit=60";
  // The routes include the query, so a list comes back only if the client sent exactly these
  // parameters.
  routes(0, {{"/json/servers", {{"json", server_list({names[0]})}}},
             {"/json/stations/search?" + us, {{"json", stations({{"A", "http://a"}})}}},
             {"/json/stations/search?" + us + "&tag=jazz", {{"json", stations({{"B", "http://b"}})}}}});
  const auto count = [&] { return queries(0, "/json/stations/search").size(); };
  // All four share one cache entry: "us" is put in capitals, "" and "USA" fall back on US, and an
  // empty tag counts as none. Hence the single request below.
  for (const auto& [country, tag] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"us", std::nullopt}, {"", ""}, {"USA", std::nullopt}, {"US", ""}}) {
    const auto got = directory::top(country, tag);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].name, "A");
  }
  EXPECT_EQ(count(), 1u);
  ASSERT_EQ(directory::top("US", "jazz").value().at(0).name, "B");
  EXPECT_EQ(count(), 2u);

  // One second short of six hours (21,600 s) the list still comes from the cache; the next second
  // makes it too old.
  MONOTONIC_S += 21'599;
  ASSERT_TRUE(directory::top("US", std::nullopt));
  EXPECT_EQ(count(), 2u);
  MONOTONIC_S += 1;  // six hours: a refresh, which fails
  routes(0, {{"/json/servers", {{"json", server_list({names[0]})}}}, {"/json/stations/search", {{"status", 500}}}});
  // When the refresh fails, the caller gets the error and not the old list.
  const auto failed = directory::top("US", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "annuaire des radios injoignable : HTTP 500");
  EXPECT_EQ(count(), 3u);
}

TEST_F(Directory, VariantsByName) {
  // Four of the five match the name whatever the case, accented letters included. They belong to
  // two countries, and the result must hold the two FR streams alone, in the answer's order.
  Json answer = Json::array({
      {{"name", "Autre"}, {"url", "http://o"}},
      {{"name", "été fm"}, {"url", "http://a1"}, {"codec", "MP3"}, {"bitrate", 128}, {"countrycode", "FR"}},
      {{"name", "ÉTÉ FM"}, {"url", "http://a2"}, {"codec", "AAC"}, {"bitrate", 64}, {"countrycode", "FR"}},
      {{"name", "Été FM"}, {"url", "http://b1"}, {"codec", "MP3"}, {"bitrate", 96}, {"countrycode", "BE"}},
      {{"name", "Été FM"}, {"url", "http://b2"}, {"codec", "MP3"}, {"bitrate", 32}, {"countrycode", "BE"}},
  });
  routes(0, {{"/json/servers", {{"json", server_list({names[0]})}}}, {"/json/stations/search", {{"json", answer}}}});
  const auto got = directory::variants(" ÉTÉ FM ", std::nullopt);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].stream_url, "http://a1");
  EXPECT_EQ((*got)[1].stream_url, "http://a2");
  // The peer still answers with five stations, none of that name: an empty result, not an error.
  EXPECT_TRUE(directory::variants("Nothing", std::nullopt).value().empty());
}

}  // namespace
