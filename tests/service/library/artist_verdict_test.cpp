// Verdicts of doubtful artist credits against the fake catalogue on
// loopback, unpaced, with the retry waits recorded instead of slept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/task/throttle.hpp"
#include "platform/json/json.hpp"
#include "service/library/artist_split/verdict.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"

namespace {

namespace split = kal::service::library::artist_split;
using kal::helper::task::Throttle;
using kal::platform::json::Json;

// Turns each %XX into its byte, so "%2C" becomes 0x2C, a comma. A "%" with fewer than two
// characters after it is copied as it is, and "+" is not turned into a space.
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The search resumes one character after each match, so overlapping matches count too.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Each test gives the fake server a fixture, runs decide through a Lookup, then checks the verdict
// text, the requests the server logged and the waits recorded in waits_. A Lookup made here points
// to unpaced_ and captures the fixture, so it must not outlive the test.
class ArtistVerdictTest : public ::testing::Test {
 protected:
  ArtistVerdictTest() : fake_(dir_.path()) {}

  // A route answering the artist search for these names.
  void catalogue(const std::vector<std::string>& names) {
    Json artists = Json::array();
    for (const std::string& name : names) artists.push_back({{"name", name}, {"sort-name", name}});
    // Replaces the routes and artists but leaves the request log, so counts keep adding up across
    // fixtures.
    fake_.set_fixture({{"routes", {{"/ws/2/artist", {{"artist_search", true}}}}}, {"artists", artists}});
  }
  // Each call starts with an empty AnswerCache, so no answer passes from one Lookup to the next.
  // Tests of the cache itself must keep one Lookup.
  split::Lookup lookup(std::vector<std::string> local = {}) {
    auto known = std::make_shared<std::unordered_set<std::string>>(local.begin(), local.end());
    // 3000 ms is the first retry wait; later ones double it.
    split::LookupTiming timing{&unpaced_,
                               std::chrono::milliseconds(3000),
                               [this](std::chrono::milliseconds d) { waits_.push_back(d.count()); },
                               {}};
    return split::make_lookup(known, std::make_shared<split::AnswerCache>(), fake_.base() + "/ws/2", timing);
  }
  // Flattens a result into one comparable line: "split tag [Beta|Alpha]", "whole tag" when there
  // are no parts, or "error: " and the message.
  static std::string text(const kal::Result<split::Verdict>& v) {
    if (!v) return "error: " + v.error();
    std::string out = v->decision + " " + v->source;
    for (std::size_t i = 0; i < v->parts.size(); ++i) out += (i == 0 ? " [" : "|") + v->parts[i];
    return v->parts.empty() ? out : out + "]";
  }
  // Queries as received, still percent-encoded, oldest first.
  std::vector<std::string> queries() {
    std::vector<std::string> out;
    for (const Json& entry : fake_.log()) out.push_back(entry["query"].get<std::string>());
    return out;
  }

  kal::test::TempDir dir_;
  kal::test::FakeCatalogue fake_;
  Throttle unpaced_{Throttle::Clock::duration::zero()};
  std::vector<long> waits_;
};

TEST_F(ArtistVerdictTest, DecidesFromTagsThenTheCatalogue) {
  // Both "Ana, Bo" with "Cy" and "Ana" with "Bo & Cy" can be found, so the case below shows which
  // grouping wins. "Ana, Bo & Cy & Di" only begins like the credit and must not make it whole.
  catalogue({"Alpha", "Beta", "Earth, Wind & Fire", "Ana", "Bo & Cy", "Ana, Bo", "Cy", "Ana, Bo & Cy & Di"});
  // 8 + 21 = 29 characters. The cases extend it to 30 and 31: only the credit of exactly 30 is
  // answered without a request. With "é" it has 31 bytes, so counting bytes would send it to the
  // catalogue.
  const std::string pad29 = "Alpha & " + std::string(21, 'z');
  struct Case {
    std::string name;
    std::vector<std::string> tags;
    std::vector<std::string> local;  // comparison keys of the library's artists
    std::string verdict;
    std::size_t requests;
  };
  // Tags decide without a request when a value equals the whole credit, even if the parts are
  // there too, or when they hold every part; the parts then follow the order of the tags and "Zed"
  // is dropped. Otherwise the whole credit is asked first, and finding it ends the search after
  // one request. Then come the parts, 1 + 2 = 3 requests for "Alpha & Beta", except those the
  // library knows: "Lou, Moe" costs one. The credit cut into seven parts also stops after the
  // first request, undecided.
  const Case cases[] = {
      {"Alpha & Beta", {"Beta", "Alpha", "Zed"}, {}, "split tag [Beta|Alpha]", 0},
      {"Alpha & Beta", {"Alpha", " alpha & BETA ", "Beta"}, {}, "whole tag", 0},
      {"Alpha & Beta", {"Alpha", "Zed"}, {}, "split musicbrainz [Alpha|Beta]", 3},
      // A blank value is no artist: one value left, the catalogue decides.
      {"Alpha & Beta", {"Alpha", "  "}, {}, "split musicbrainz [Alpha|Beta]", 3},
      // Characters, not bytes: "é" is one.
      {pad29, {}, {}, "unknown musicbrainz [Alpha|" + std::string(21, 'z') + "]", 3},
      {pad29 + "é", {}, {}, "unknown musicbrainz [Alpha|" + std::string(21, 'z') + "é]", 0},
      {pad29 + "zz", {}, {}, "unknown musicbrainz [Alpha|" + std::string(23, 'z') + "]", 3},
      {"Earth, Wind & Fire", {}, {}, "whole musicbrainz", 1},
      {"Lou, Moe", {}, {"lou", "moe"}, "split musicbrainz [Lou|Moe]", 1},
      {"Ana, Bo & Cy", {}, {}, "split musicbrainz [Ana|Bo & Cy]", 3},
      {"A1, B2, C3, D4, E5, F6 & G7", {}, {"a1", "b2"}, "unknown musicbrainz [A1|B2|C3|D4|E5|F6|G7]", 1},
  };
  // The log covers all cases, so each case's requests are the growth since seen. efw_at keeps the
  // index of the first request for "Earth, Wind & Fire", read again after the loop.
  std::size_t seen = 0, efw_at = 0;
  for (const Case& c : cases) {
    if (c.name == "Earth, Wind & Fire") efw_at = seen;
    EXPECT_EQ(text(split::decide(c.name, c.tags, lookup(c.local))), c.verdict) << c.name;
    const auto log = queries();
    EXPECT_EQ(log.size() - seen, c.requests) << c.name;
    seen = log.size();
  }
  // The whole credit and its "and" form, three fields each.
  const auto log = queries();
  const std::string efw = percent_decoded(log.at(efw_at));
  // Each searched field opens its phrase with a colon and a quote: 2 spellings x 3 fields = 6.
  EXPECT_EQ(count_of(efw, ":\""), 6u) << efw;
  EXPECT_NE(
      efw.find(R"(artist:"Earth, Wind & Fire" OR alias:"Earth, Wind & Fire" OR sortname:"Earth, Wind & Fire")"
               R"( OR artist:"Earth, Wind and Fire")"),
      std::string::npos)
      << efw;
  // Checked before decoding: a bare "&" would end the query parameter and cut the credit short.
  EXPECT_NE(log.at(efw_at).find("Earth%2C%20Wind%20%26%20Fire"), std::string::npos) << log.at(efw_at);
  EXPECT_TRUE(log.at(efw_at).ends_with("&limit=10&fmt=json")) << log.at(efw_at);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(ArtistVerdictTest, EscapesQuotesAndBackslashes) {
  catalogue({});
  // The parts keep the credit's raw characters; only the query is escaped.
  EXPECT_EQ(text(split::decide(R"(Say "Hi" \o & Co)", {}, lookup())),
            R"(unknown musicbrainz [Say "Hi" \o|Co])");
  const std::string first = percent_decoded(queries().at(0));
  // Inside a quoted phrase each quote and backslash takes a backslash; otherwise the quote before
  // Hi would close the phrase.
  EXPECT_NE(first.find(R"(artist:"Say \"Hi\" \\o & Co")"), std::string::npos) << first;
}

TEST_F(ArtistVerdictTest, OverloadIsRetriedOtherErrorsAreNot) {
  // 100 failures are more than the attempts made, so the retries run out.
  fake_.set_fixture({{"routes", {{"/ws/2/artist", {{"fail_times", 100}, {"artist_search", true}}}}}});
  EXPECT_EQ(text(split::decide("Alpha & Beta", {}, lookup())),
            "error: MusicBrainz est surchargé : réessayez dans un instant. [refused:MusicBrainz]");
  // One attempt and five retries, all for the whole credit: once that search has failed, the parts
  // are not asked.
  EXPECT_EQ(queries().size(), 6u);
  // Doubles from 3000 ms, with no wait after the last attempt.
  EXPECT_EQ(waits_, (std::vector<long>{3000, 6000, 12000, 24000, 48000}));

  waits_.clear();
  fake_.set_fixture(
      {{"routes", {{"/ws/2/artist", {{"status", 400}, {"json", {{"error", "Invalid query"}}}}}}}});
  EXPECT_EQ(text(split::decide("Alpha & Beta", {}, lookup())), "error: MusicBrainz : Invalid query [refused:MusicBrainz]");
  // The log still holds the six earlier requests, so the refused query was sent once.
  EXPECT_EQ(queries().size(), 7u);
  EXPECT_TRUE(waits_.empty());

  // Unreachable: retried the same way.
  auto known = std::make_shared<std::unordered_set<std::string>>();
  // Built by hand because lookup() always points to the fake server; the 1 ms base gives 1, 2, 4,
  // 8, 16.
  split::LookupTiming timing{&unpaced_,
                             std::chrono::milliseconds(1),
                             [this](std::chrono::milliseconds d) { waits_.push_back(d.count()); },
                             {}};
  auto closed =
      split::make_lookup(known, std::make_shared<split::AnswerCache>(), "http://127.0.0.1:9/ws/2", timing);
  const std::string answer = text(split::decide("Alpha & Beta", {}, closed));
  // Only the start is compared, as the rest of the message depends on the connection error.
  EXPECT_TRUE(answer.starts_with("error: MusicBrainz injoignable : ")) << answer;
  EXPECT_EQ(waits_, (std::vector<long>{1, 2, 4, 8, 16}));
}

TEST_F(ArtistVerdictTest, OneRunAsksOnceForCaseAndSpaceVariants) {
  catalogue({"Alpha & Beta"});
  // Kept for the whole test: its AnswerCache is what makes these decisions one run.
  const split::Lookup run = lookup();
  EXPECT_EQ(text(split::decide("Alpha & Beta", {}, run)), "whole musicbrainz");
  EXPECT_EQ(text(split::decide("  ALPHA & beta ", {}, run)), "whole musicbrainz");
  // The second spelling was answered from the cache, under the same normalised key.
  EXPECT_EQ(queries().size(), 1u);
  // A failed answer is not kept.
  fake_.set_fixture({{"routes", {{"/ws/2/artist", {{"fail_times", 100}}}}}});
  EXPECT_FALSE(split::decide("Gamma & Delta", {}, run));
  catalogue({"Gamma & Delta"});
  // Same Lookup, same credit: had the failure been cached, the error would come back here.
  EXPECT_EQ(text(split::decide("Gamma & Delta", {}, run)), "whole musicbrainz");
}

}  // namespace
