// The MusicBrainz client against the fake catalogue on loopback, and its
// pure readers as tables.
#include "core/metadata_source/musicbrainz.hpp"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/json/json.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace {

namespace mb = kal::core::metadata_source::musicbrainz;
using kal::helper::task::Throttle;
using kal::platform::json::Json;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory, its own fake catalogue and an empty request log.
class MusicBrainzTest : public ::testing::Test {
 protected:
  MusicBrainzTest() : fake_(dir_.path()) {}
  std::string base() const { return fake_.base() + "/ws/2"; }
  // The answer's compact text, or "error: " and its text.
  std::string get(const std::string& path, std::chrono::milliseconds timeout = mb::total_timeout) {
    // Both outcomes become one string, so a single table can hold answers and errors alike. The
    // zero-interval gate is passed here so that the rows of a table don't wait for one another.
    auto r = mb::get_json(base(), path, {&unpaced_, timeout});
    return r ? r->dump() : "error: " + r.error();
  }

  // Declared before fake_, whose constructor takes this directory's path; members are built in
  // declaration order and destroyed in reverse, so the directory also outlives the fake.
  kal::test::TempDir dir_;
  kal::test::FakeCatalogue fake_;
  Throttle unpaced_{Throttle::Clock::duration::zero()};
};

TEST_F(MusicBrainzTest, AnswersByStatus) {
  fake_.set_fixture(
      {{"routes",
        {{"/ws/2/ok", {{"json", {{"id", "1"}, {"name", "Anna"}}}}},
         {"/ws/2/busy", {{"status", 503}, {"json", {{"error", "slow down"}}}}},
         {"/ws/2/missing", {{"status", 404}, {"json", {{"error", "Not Found"}}}}},
         {"/ws/2/html",
          {{"status", 400}, {"headers", {{"Content-Type", "text/html"}}}, {"body", "<html>no</html>"}}},
         {"/ws/2/empty", {{"status", 500}, {"json", Json::object()}}},
         {"/ws/2/typed", {{"status", 500}, {"json", {{"error", 5}}}}},
         {"/ws/2/text", {{"body", "not json"}}},
         {"/ws/2/cut", {{"cut", true}, {"json", {{"artists", Json::array({"a", "b", "c"})}}}}},
         {"/ws/2/dupes", {{"body", R"({"a":1,"a":2})"}}},
         {"/ws/2/slow", {{"delay_head", 30}, {"json", Json::object()}}}}}});
  // {path, answer}
  const std::pair<const char*, const char*> cases[] = {
      {"ok", R"({"id":"1","name":"Anna"})"},
      {"busy", "error: MusicBrainz est surchargé : réessayez dans un instant. [refused:MusicBrainz]"},
      {"missing", "error: MusicBrainz : Not Found [refused:MusicBrainz]"},
      {"empty", "error: MusicBrainz : erreur inconnue [refused:MusicBrainz]"},
      {"typed", "error: MusicBrainz : erreur inconnue [refused:MusicBrainz]"},
      {"dupes", R"({"a":2})"},
  };
  // A string under "error" is quoted in the message; an empty object or the number 5 there gives
  // "erreur inconnue". The 503 row gets a fixed text, and its "slow down" is not shown. With a
  // repeated key the last value wins, so {"a":1,"a":2} reads as {"a":2}.
  for (const auto& [path, answer] : cases) EXPECT_EQ(get(path), answer) << path;
  // {path, kind tag}: unreadable under an error status is a refusal.
  const std::pair<const char*, const char*> unreadable[] = {{"html", " [refused:MusicBrainz]"},
                                                            {"text", " [bad_answer:MusicBrainz]"},
                                                            {"cut", " [bad_answer:MusicBrainz]"}};
  // Only the fixed opening and the tag are compared, since the detail between them varies with
  // what made the answer unreadable.
  for (const auto& [path, tag] : unreadable) {
    const std::string got = get(path);
    EXPECT_TRUE(got.starts_with("error: Réponse MusicBrainz illisible : ") && got.ends_with(tag))
        << path << ": " << got;
  }
  // The limit is cut to 1 s so the client gives up before the delayed head arrives; a timeout must
  // carry the same kind as a refused connection.
  const std::string slow = get("slow", 1s);
  EXPECT_TRUE(slow.starts_with("error: MusicBrainz injoignable : ") &&
              slow.ends_with(" [unreachable:MusicBrainz]"))
      << slow;

  // A port picked as free has no listener, so the connection itself fails and no HTTP status is
  // ever read.
  const int closed = kal::test::free_loopback_port();
  auto r = mb::get_json("http://127.0.0.1:" + std::to_string(closed) + "/ws/2", "ok", {&unpaced_});
  ASSERT_FALSE(r);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(r.error().rfind("MusicBrainz injoignable : ", 0), 0u) << r.error();
  EXPECT_TRUE(r.error().ends_with(" [unreachable:MusicBrainz]")) << r.error();
}

TEST_F(MusicBrainzTest, QueryAndUserAgent) {
  fake_.set_fixture(
      {{"routes",
        {{"/ws/2/release-group/123", {{"json", Json::object()}}},
         {"/ws/2/artist", {{"artist_search", true}}}}},
       {"artists", Json::array({{{"id", "a1"}, {"name", "Anna & Bo"}}, {{"id", "a2"}, {"name", "Cy"}}})}});
  // The client adds fmt=json itself: after "&" when the path already has a query, after "?" when
  // it has none. The log below checks both forms.
  EXPECT_EQ(get("release-group/123?inc=genres"), "{}");
  EXPECT_EQ(get("release-group/123"), "{}");
  // Decoded, the query is artist:"anna & bo". The ampersand has to travel as %26, or it would end
  // the query parameter in the middle of the name.
  auto found = mb::get_json(base(), "artist?query=artist%3A%22anna%20%26%20bo%22&limit=10", {&unpaced_});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)["artists"].size(), 1u);
  // The catalogue spells the name with "&" and the caller with "and"; they match because
  // conjunctions are levelled before comparing.
  EXPECT_TRUE(mb::exact_artist(*found, "Anna and Bo"));

  const Json log = fake_.log();
  // Must stop the test on a mismatch, as the lines below index the log in the order of the three
  // calls above.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["path"], "/ws/2/release-group/123");
  EXPECT_EQ(log[0]["query"], "inc=genres&fmt=json");
  EXPECT_EQ(log[1]["query"], "fmt=json");
  EXPECT_EQ(log[0]["headers"]["User-Agent"], "Kalvestra/0.4.3 ( https://kalvestra.zembraloque.com )");
  EXPECT_EQ(mb::user_agent(), "Kalvestra/0.4.3 ( https://kalvestra.zembraloque.com )");
}

TEST_F(MusicBrainzTest, AFailedRequestStillCountsForThePacing) {
  // A clock that only moves by the sleeps it is asked for.
  std::vector<Throttle::Clock::duration> sleeps;
  // Declared before the gate, whose two callbacks hold references to it and to the list of sleeps.
  Throttle::Clock::time_point now{};
  Throttle paced(
      1100ms, [&] { return now; },
      [&](Throttle::Clock::duration d) {
        sleeps.push_back(d);
        now += d;
      });
  const int closed = kal::test::free_loopback_port();
  // Goes through the gate at time 0 without sleeping, then fails to connect.
  EXPECT_FALSE(mb::get_json("http://127.0.0.1:" + std::to_string(closed) + "/ws/2", "artist", {&paced}));
  now += 300ms;
  fake_.set_fixture({{"routes", {{"/ws/2/artist", {{"json", Json::object()}}}}}});
  EXPECT_TRUE(mb::get_json(base(), "artist", {&paced}));
  // The second call comes 300 ms after the first, so the gate owes 1100 - 300 = 800 ms. Had the
  // failed request not counted, the list would be empty; had the first call slept, it would hold
  // two entries.
  EXPECT_EQ(sleeps, (std::vector<Throttle::Clock::duration>{800ms}));
}

TEST_F(MusicBrainzTest, TwoCallsAtOnceReachTheServerSpacedApart) {
  fake_.set_fixture({{"routes", {{"/ws/2/artist", {{"json", Json::object()}}}}}});
  // Each thread writes its own element, which is free of races in an array of bool; a
  // std::vector<bool> packs its elements into shared words and would not be.
  std::array<bool, 2> ok{};
  // No gate is passed, so both threads meet at the client's default one; the spacing checked below
  // comes from there.
  std::thread first([&] { ok[0] = mb::get_json(base(), "artist?query=a").has_value(); });
  std::thread second([&] { ok[1] = mb::get_json(base(), "artist?query=b").has_value(); });
  first.join();
  second.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  // Either thread may go first, so only the times of the two entries are compared, not their
  // queries.
  const Json log = fake_.log();
  ASSERT_EQ(log.size(), 2u);
  // Each request leaves at its own pass of the gate: 1.1 s apart, less what
  // the first one's connection took longer than the second's.
  EXPECT_GE(log[1]["time"].get<double>() - log[0]["time"].get<double>(), 1.0) << log.dump();
}

TEST(MusicBrainzText, Lucene) {
  const std::array<std::string_view, 2> release{"release", "artist"};
  const std::array<std::string_view, 1> one{"recording"};
  // {text, query}
  const std::pair<const char*, const char*> cases[] = {
      {"Blue/Green  Days",
       R"((release:blue\/green OR artist:blue\/green) AND (release:days OR artist:days))"},
      {"", ""},
      {" \t\u00a0 ", ""},
      {"Ålborg", "(release:ålborg OR artist:ålborg)"},
      {"a:b", R"((release:a\:b OR artist:a\:b))"},
      {R"(+-&|!(){}[]^"~*?:\/)",
       R"((release:\+\-\&\|\!\(\)\{\}\[\]\^\"\~\*\?\:\\\/ OR artist:\+\-\&\|\!\(\)\{\}\[\]\^\"\~\*\?\:\\\/))"},
      {"ÉTÉ.", "(release:été. OR artist:été.)"},
  };
  // Each word becomes one group that tries it in every field, and the groups are joined with AND.
  // "Blue/Green  Days" splits at the run of spaces into two lower-cased words, and the slash is
  // escaped inside the first. A no-break space separates words too, and text with no words gives
  // an empty query, not empty parentheses.
  for (const auto& [text, query] : cases) EXPECT_EQ(mb::lucene(text, release), query) << text;
  EXPECT_EQ(mb::lucene("Two Words", one), "(recording:two) AND (recording:words)");
}

TEST(MusicBrainzText, Conjunctions) {
  // {name, rewritten}
  const std::pair<const char*, const char*> cases[] = {
      {"Anna & Bo", "Anna and Bo"},
      {"Wind + Fire + Rain", "Wind and Fire and Rain"},
      {"Rock ET Roll", "Rock and Roll"},
      {"& Friends", "& Friends"},
      {"Friends &", "Friends &"},
      {"Anna &Bo", "Anna &Bo"},
      {"A  &  B", "A  and  B"},
      {"One", "One"},
      {"And And", "And And"},
      {"Salt AND Pepa", "Salt and Pepa"},
  };
  // A conjunction is rewritten only as a whole word with a word on both sides: "& Friends",
  // "Friends &" and "&Bo" stay as they are, and in "And And" one word opens the name and the other
  // closes it. Case is ignored when recognising it, and the spaces around it are kept.
  for (const auto& [name, rewritten] : cases) EXPECT_EQ(mb::conjunctions(name, "and"), rewritten) << name;
}

TEST(MusicBrainzText, ExactArtist) {
  const Json result = Json::parse(R"({"artists":[
    {"name":"Anna and Bo","sort-name":"Anna and Bo"},
    {"name":"Other","sort-name":5,"aliases":[{"name":"Alias One","sort-name":"Sort, Alias"},{"name":7}]}]})");
  // {name, exact}
  const std::pair<const char*, bool> cases[] = {
      {"Anna & Bo", true},   {"anna + bo", true},  {"Anna, Bo", false}, {"Alias One", true},
      {"Sort, Alias", true}, {"Sort Alias", true}, {"Bo", false},       {"", false},
  };
  // Names, sort names and both forms of an alias all count, whatever their case. The comma is
  // ignored, so "Sort Alias" finds "Sort, Alias", but "Anna, Bo" still lacks the "and". The
  // numbers in place of strings are passed over without hiding the aliases beside them.
  for (const auto& [name, exact] : cases) EXPECT_EQ(mb::exact_artist(result, name), exact) << name;
  EXPECT_FALSE(mb::exact_artist(Json::parse(R"({"count":0})"), "Anna & Bo"));
  // An object where the list should be counts as no match, even though the name inside it would
  // fit.
  EXPECT_FALSE(mb::exact_artist(Json::parse(R"({"artists":{"name":"Anna & Bo"}})"), "Anna & Bo"));
}

TEST(MusicBrainzText, Credit) {
  // {artist-credit JSON, text}
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"name":"Anna","joinphrase":" & ","artist":{"name":"Anna K."}},{"name":"Bo","joinphrase":""}])",
       "Anna & Bo"},
      {R"([{"name":"Anna"},{"joinphrase":" feat. "},{"name":"Cy"}])", "Anna feat. Cy"},
      {R"([{"name":5,"joinphrase":"-"},"x"])", "-"},
      {"null", ""},
      {"[]", ""},
      {R"({"name":"Anna"})", ""},
  };
  // Each element adds its name and then its join phrase, and a missing or non-string part adds
  // nothing: "Anna", then " feat. ", then "Cy". The credited "Anna" is used rather than the
  // artist's own "Anna K.". Anything but an array gives an empty text.
  for (const auto& [json, text] : cases) EXPECT_EQ(mb::credit(Json::parse(json)), text) << json;
}

TEST(MusicBrainzText, TopGenre) {
  // {genres JSON, genre or "-" for none}
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"name":"rock","count":3},{"name":"pop","count":5},{"name":"art pop","count":5}])", "Art pop"},
      {R"([{"name":"rock"},{"name":"jazz"}])", "Jazz"},
      {R"([{"name":"rock","count":9},{"name":"jazz","count":-1}])", "Rock"},
      {R"([{"name":"rock","count":2},"x"])", "Rock"},
      {R"([{"name":"rock","count":2},{"name":"","count":4}])", "-"},
      {R"([{"name":"été","count":1}])", "Été"},
      {R"([{"name":"ßlues","count":1}])", "SSlues"},
      {R"([{"count":1}])", "-"},
      {"[]", "-"},
      {"null", "-"},
  };
  // The highest count wins and its first letter is upper-cased, which can lengthen it: "ß" becomes
  // "SS". In both tied rows the winner is listed last and also comes first alphabetically. An
  // empty name with the top count gives no genre at all; the runner-up "rock" is not used instead.
  for (const auto& [json, genre] : cases)
    EXPECT_EQ(mb::top_genre(Json::parse(json)).value_or("-"), genre) << json;
}

}  // namespace
