// The podcast directory through the family's dispatcher, against the fake
// catalogue on loopback standing in for the iTunes Search API and its chart
// feed: the switch, the exact queries, the hits' reading, the chart with its
// lookup, and the chart cache on a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>

#include "commands/online/podcast_fixture.hpp"
#include "core/podcast/directory.hpp"
#include "support/fake_catalogue.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace directory = core::podcast::directory;
using Json = platform::json::Json;
using namespace std::chrono_literals;

// How far the tests moved the cache's clock on from the real one, in seconds.
std::atomic<std::int64_t> moved{0};
// The offset is shared by the whole suite and is never reset: it only grows from test to test, so
// a test can rely on how far it moves the clock but not on where the clock stands.
void move_clock(std::chrono::seconds by) { moved += by.count(); }

// The whole answer expected while podcasts are off; the "error: " part is put there by answer() in
// the fixture, the rest is the command's own text.
const std::string off = "error: podcasts désactivés dans les réglages";

// One catalogue result. The keys of `more` are written last, so they add to the title and feed or
// replace them; a field not given is absent, not null.
Json hit(std::string title, std::string feed, Json more = Json::object()) {
  Json item = {{"collectionName", std::move(title)}, {"feedUrl", std::move(feed)}};
  for (auto& [k, v] : more.items()) item[k] = v;
  return item;
}

// What the command should answer for one hit. Every optional field starts as null, so a comparison
// also fails when the answer drops a key it could not fill; `more` then replaces the nulls a test
// expects to be read.
Json answered(std::string title, std::string feed, Json more = Json::object()) {
  Json a = {{"title", std::move(title)}, {"author", nullptr},     {"feed_url", std::move(feed)},
            {"image_url", nullptr},       {"genre", nullptr},      {"episode_count", nullptr},
            {"released_at", nullptr},     {"source", "apple"}};
  for (auto& [k, v] : more.items()) a[k] = v;
  return a;
}

// A chart in the feed's nested form, with each id as text under
// feed.entry[].id.attributes["im:id"]. The order of `ids` is the ranking.
Json chart(const std::vector<std::string>& ids) {
  Json entries = Json::array();
  for (const auto& id : ids) entries.push_back({{"id", {{"attributes", {{"im:id", id}}}}}});
  return {{"feed", {{"entry", entries}}}};
}

// Adds to the fixture a catalogue on loopback and a settings row that points the directory at it,
// so no test here reaches the network. Each test has its own fake and request log, but the chart
// cache outlives them all.
class PodcastDirectoryTest : public PodcastFixture {
 protected:
  // Installed once, because the cache belongs to the process and not to a test. The lambda reads
  // `moved` on every call, so moving the clock also ages the charts already stored.
  static void SetUpTestSuite() {
    directory::top_cache::set_clock(
        [] { return std::chrono::steady_clock::now() + std::chrono::seconds(moved.load()); });
  }
  // The fake gets a folder of its own inside dir_, which the base class has built by now. It has
  // to exist before SetUp(), which asks for its base address.
  PodcastDirectoryTest() {
    fs::create_directories(dir_.path() / "fake");
    fake_ = std::make_unique<FakeCatalogue>(dir_.path() / "fake");
  }
  void SetUp() override {
    // First, since it opens the database that the insert below writes to.
    PodcastFixture::SetUp();
    // Every chart cached by an earlier test is stale now.
    move_clock(7h);
    // The base is stored with a trailing slash, while the tests expect requests at "/search" and
    // "/lookup": joining base and path must not double the slash.
    sql("INSERT INTO settings (key, value) VALUES ('podcast_directory_base', '" + fake_->base() + "/')");
  }

  // The requests for `path` so far, their queries.
  std::vector<std::string> queries(const std::string& path) const {
    // In the order of the log, so back() is the latest request and the vector's size tells how
    // often the path was asked.
    std::vector<std::string> found;
    for (const auto& r : fake_->log())
      if (r["path"] == path) found.push_back(r["query"].get<std::string>());
    return found;
  }

  // Destroyed before the base class's dir_, so the fake goes before the folder it was given.
  std::unique_ptr<FakeCatalogue> fake_;
};

// With the switch off even a blank term gets the error and not the empty list, which shows that
// the switch is looked at before the term.
TEST_F(PodcastDirectoryTest, TheSwitchComesFirstAndABlankTermAsksNothing) {
  fake_->set_fixture({{"routes", {{"/search", {{"json", {{"results", Json::array()}}}}}}}});
  // The flag is global to the process; the fixture's SetUp() turns it on again for the next test,
  // should this one stop early.
  service::podcast::ENABLED = false;
  EXPECT_EQ(answer("podcast_search", {{"term", "  "}, {"country", "fr"}}), off);
  EXPECT_EQ(answer("podcast_search", {{"term", "rock"}, {"country", "fr"}}), off);
  EXPECT_EQ(answer("podcast_top", {{"country", "fr"}}), off);
  service::podcast::ENABLED = true;
  // The no-break space counts as blank too, so trimming has to know more than ASCII white space.
  EXPECT_EQ(answer("podcast_search", {{"term", " \t\u00a0\n"}, {"country", "fr"}}), "[]");
  EXPECT_TRUE(fake_->log().empty()) << fake_->log().dump();
  EXPECT_TRUE(answer("podcast_top", {{"country", "fr"}, {"genre", -1}}).starts_with("error: "));
}

TEST_F(PodcastDirectoryTest, SearchSendsTheFormQueryAndReadsTheHits) {
  // Each hit stands for one reading rule. Texts are trimmed, the 600 artwork wins over the 100
  // unless it is blank, and a count of 12.5, "12" or 2^63 (one past the signed 64-bit range)
  // becomes null without losing the hit. A hit with no feed, a blank title or a feed already seen
  // is dropped; feeds are compared with their case.
  const Json results = Json::array({
      hit("  Full  ", "https://a.example/feed",
          {{"artistName", " Ann "}, {"artworkUrl600", "https://img/600"}, {"artworkUrl100", "https://img/100"},
           {"primaryGenreName", "Music"}, {"trackCount", 12}, {"releaseDate", " 2026-01-02T03:04:05Z "}}),
      {{"collectionName", "No feed"}},
      hit(" ", "https://blank.example/feed"),
      hit("Small art", "https://b.example/feed", {{"artworkUrl600", " "}, {"artworkUrl100", "https://img/100"}}),
      hit("Fraction", "https://c.example/feed", {{"trackCount", 12.5}}),
      hit("Text count", "https://d.example/feed", {{"trackCount", "12"}}),
      hit("Huge count", "https://e.example/feed", {{"trackCount", 9223372036854775808ull}}),
      hit("Again", "https://a.example/feed"),
      hit("Other case", "https://A.example/feed"),
      "not an object",
      hit("Typed", "https://f.example/feed", {{"artistName", 7}, {"releaseDate", nullptr}}),
  });
  fake_->set_fixture({{"routes", {{"/search", {{"json", {{"results", results}}}}}}}});
  // Seven of the eleven hits remain, in the catalogue's order. "Again" is missing because "Full"
  // had the same feed first, and "Typed" keeps its place with a null author and date.
  const Json expected = Json::array({
      answered("Full", "https://a.example/feed",
               {{"author", "Ann"}, {"image_url", "https://img/600"}, {"genre", "Music"}, {"episode_count", 12},
                {"released_at", "2026-01-02T03:04:05Z"}}),
      answered("Small art", "https://b.example/feed", {{"image_url", "https://img/100"}}),
      answered("Fraction", "https://c.example/feed"),
      answered("Text count", "https://d.example/feed"),
      answered("Huge count", "https://e.example/feed"),
      answered("Other case", "https://A.example/feed"),
      answered("Typed", "https://f.example/feed"),
  });
  // The term is trimmed before it is encoded: the spaces inside become "+", the ampersand "%26",
  // and the country is sent in capitals.
  EXPECT_EQ(json("podcast_search", {{"term", "  rock & roll "}, {"country", "fr"}}), expected);
  EXPECT_EQ(queries("/search"),
            std::vector<std::string>{"media=podcast&entity=podcast&limit=30&term=rock+%26+roll&country=FR"});

  // Not cached; a response of another shape is no hit.
  fake_->set_fixture({{"routes", {{"/search", {{"json", {{"resultCount", 0}}}}}}}});
  // "xx1" is no country code, so the query falls back to US. The term is encoded byte by byte from
  // its UTF-8 form: "é" gives %C3%A9.
  EXPECT_EQ(answer("podcast_search", {{"term", "é/ü"}, {"country", "xx1"}}), "[]");
  EXPECT_EQ(queries("/search").back(), "media=podcast&entity=podcast&limit=30&term=%C3%A9%2F%C3%BC&country=US");
}

TEST_F(PodcastDirectoryTest, CountryCodes) {
  // Only two ASCII letters make a code, and nothing is trimmed. "é" matters because it is two
  // bytes long in UTF-8: a check of the length alone would let it through.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fr", "FR"}, {"Fr", "FR"}, {"DE", "DE"}, {"", "US"},   {"fra", "US"},
      {"f1", "US"}, {" fr", "US"}, {"fr ", "US"}, {"é", "US"}, {"z", "US"}};
  for (const auto& [country, code] : cases) EXPECT_EQ(directory::country_code(country), code) << country;
}

TEST_F(PodcastDirectoryTest, DirectoryFailures) {
  const std::string base = fake_->base();
  struct Case {
    Json route;
    std::string expected;  // the start of the error
  };
  // A 503 is refused although its body is readable, so the status is checked before the JSON. An
  // object with the same key twice counts as unreadable, as does a cut answer, while an empty raw
  // reply counts as no connection at all.
  const std::vector<Case> cases = {
      {{{"status", 503}, {"json", {{"results", Json::array()}}}}, "error: annuaire indisponible : HTTP 503"},
      {{{"body", "<html>busy</html>"}}, "error: réponse de l'annuaire illisible : "},
      {{{"body", "{\"results\": [], \"results\": []}"}}, "error: réponse de l'annuaire illisible : "},
      {{{"json", {{"results", Json::array()}}}, {"cut", true}}, "error: réponse de l'annuaire illisible : "},
      {{{"raw", ""}}, "error: annuaire injoignable : "},
  };
  for (const auto& c : cases) {
    // The same term can be asked in every round because searches are not cached; each one reaches
    // the route just set.
    fake_->set_fixture({{"routes", {{"/search", c.route}}}});
    const std::string got = answer("podcast_search", {{"term", "x"}, {"country", "fr"}});
    EXPECT_TRUE(got.starts_with(c.expected)) << c.route.dump() << " → " << got;
  }
  // Over the cap of a directory answer.
  fake_->set_fixture({{"routes", {{"/search", {{"body", std::string(directory::body_cap + 1, ' ')}}}}}});
  EXPECT_TRUE(answer("podcast_search", {{"term", "x"}, {"country", "fr"}})
                  .starts_with("error: réponse de l'annuaire illisible : "));
}

TEST_F(PodcastDirectoryTest, AChartIsLookedUpOnceAndServedFromTheCache) {
  const std::string path = "/fr/rss/toppodcasts/limit=40/json";
  // Deliberately unlike the chart: another order, a hit without an id, an id given as text, one id
  // twice and one feed under two ids. Only a numeric collectionId can be matched with a charted
  // id.
  const Json lookup = {{"results", Json::array({
                                       hit("One", "https://1.example/feed", {{"collectionId", 1}}),
                                       hit("Two", "https://2.example/feed", {{"collectionId", 2}}),
                                       hit("No id", "https://x.example/feed"),
                                       hit("Text id", "https://y.example/feed", {{"collectionId", "4"}}),
                                       hit("Three old", "https://3.example/feed", {{"collectionId", 3}}),
                                       hit("Three", "https://3.example/feed", {{"collectionId", 3}}),
                                       hit("Same feed", "https://1.example/feed", {{"collectionId", 5}}),
                                   })}};
  fake_->set_fixture({{"routes",
                       {{path, {{"json", chart({"3", "1", "9", "2", "4", "5"})}}},
                        {"/fr/rss/toppodcasts/limit=40/genre=1301/json", {{"json", chart({"2"})}}},
                        {"/lookup", {{"json", lookup}}}}}});
  // The chart's order 3, 1, 9, 2, 4, 5 decides. 9 is not in the lookup, 4 is there only as text,
  // and 5 has the feed already taken by 1, which leaves 3, 1, 2. For the doubled id 3 the later
  // hit wins.
  const Json expected = Json::array({answered("Three", "https://3.example/feed"),
                                     answered("One", "https://1.example/feed"),
                                     answered("Two", "https://2.example/feed")});
  EXPECT_EQ(json("podcast_top", {{"country", "fr"}}), expected);
  EXPECT_EQ(queries(path), std::vector<std::string>{""});
  // One lookup for all ids, unknown ones included, in chart order and joined by encoded commas.
  EXPECT_EQ(queries("/lookup"), std::vector<std::string>{"id=3%2C1%2C9%2C2%2C4%2C5&entity=podcast&country=FR"});

  // The same code within six hours: no request. A genre is its own entry.
  move_clock(5h);
  EXPECT_EQ(json("podcast_top", {{"country", "FR"}, {"genre", nullptr}}), expected);
  // The fake's lookup returns every hit whatever was asked, so the single result shows that only
  // charted ids are answered.
  EXPECT_EQ(json("podcast_top", {{"country", "fr"}, {"genre", 1301}}), Json::array({answered("Two", "https://2.example/feed")}));
  // Two charts with one lookup each; the "FR" call with a null genre shared the entry of "fr"
  // without a genre and added nothing.
  EXPECT_EQ(fake_->log().size(), 4u);
  EXPECT_EQ(json("podcast_top", {{"country", "Fr"}, {"genre", 1301}}).size(), 1u);
  EXPECT_EQ(fake_->log().size(), 4u);

  // Six hours on: asked again; a failure is answered and not stored.
  move_clock(1h);
  // The general chart is now just over six hours old, the genre's only one.
  fake_->set_fixture({{"routes", {{path, {{"status", 500}}}, {"/lookup", {{"json", lookup}}}}}});
  EXPECT_EQ(answer("podcast_top", {{"country", "fr"}}), "error: classement refusé : HTTP 500");
  // Here the chart is fine and the lookup fails. The whole call fails, and nothing half built may
  // be stored, or the next call would not give the real chart.
  fake_->set_fixture({{"routes", {{path, {{"json", chart({"1"})}}}, {"/lookup", {{"raw", ""}}}}}});
  EXPECT_TRUE(answer("podcast_top", {{"country", "fr"}}).starts_with("error: annuaire injoignable : "));
  fake_->set_fixture({{"routes", {{path, {{"json", chart({"1"})}}}, {"/lookup", {{"json", lookup}}}}}});
  EXPECT_EQ(json("podcast_top", {{"country", "fr"}}), Json::array({answered("One", "https://1.example/feed")}));
  const std::size_t asked = fake_->log().size();
  EXPECT_EQ(json("podcast_top", {{"country", "fr"}}).size(), 1u);
  EXPECT_EQ(fake_->log().size(), asked);
}

TEST_F(PodcastDirectoryTest, ChartsOfOtherShapes) {
  const std::string de = "/de/rss/toppodcasts/limit=40/json";
  struct Case {
    std::string country;
    Json chart_route;
    Json lookup_route;
    std::string expected;  // the answer, or the start of an error
  };
  const Json one = {{"results", Json::array({hit("One", "https://1.example/feed", {{"collectionId", 1}})})}};
  const std::string one_answer = Json::array({answered("One", "https://1.example/feed")}).dump();
  // Each case has its own country, since a chart stored for one would answer for the next. A feed
  // without usable entries is an empty chart, not an error. For "be" the lookup's 404 is passed
  // over because its body is readable; for "nl" the body decides again, and the error names the
  // JSON rather than the status.
  const std::vector<Case> cases = {
      {"de", Json::parse(R"({"json": {"feed": {"entry": "none"}}})"), {{"json", one}}, "[]"},
      {"at", Json::parse(R"({"json": {"feed": {}}})"), {{"json", one}}, "[]"},
      {"ch", Json::parse(R"({"json": {"feed": {"entry": [{"id": {"attributes": {"im:id": 1}}}]}}})"),
       {{"json", one}}, "[]"},
      {"be", {{"json", chart({"1"})}}, {{"status", 404}, {"json", one}}, one_answer},
      {"nl", {{"json", chart({"1"})}}, {{"status", 500}, {"body", "oops"}}, "error: réponse de l'annuaire illisible : "},
      {"it", {{"body", "not json"}}, {{"json", one}}, "error: classement illisible : "},
      {"es", {{"raw", ""}}, {{"json", one}}, "error: classement injoignable : "},
  };
  for (const auto& c : cases) {
    fake_->set_fixture({{"routes", {{"/" + c.country + "/rss/toppodcasts/limit=40/json", c.chart_route},
                                    {"/lookup", c.lookup_route}}}});
    const std::string got = answer("podcast_top", {{"country", c.country}});
    EXPECT_TRUE(got.starts_with(c.expected)) << c.country << " → " << got;
  }
  // An empty chart is stored like any other: no lookup was made, none now.
  const std::size_t asked = fake_->log().size();
  // Capitals find the entry stored for "de".
  EXPECT_EQ(answer("podcast_top", {{"country", "DE"}}), "[]");
  EXPECT_EQ(fake_->log().size(), asked);
  for (const auto& r : fake_->log()) {
    if (r["path"] == de) {
      EXPECT_EQ(r["query"], "");
    }
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
