// Chapters: the clean-up, the JSON chapters file and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/podcast/chapters.hpp"

namespace {

namespace chapters = kal::core::podcast::chapters;
using kal::core::podcast::Chapter;

// Keeps just the start times, which is enough to check both the order and which chapters were
// dropped.
std::vector<double> starts(const std::vector<Chapter>& list) {
  std::vector<double> out;
  for (const Chapter& c : list) out.push_back(c.start);
  return out;
}

// Titles carry the position in the input, "c0", "c1" and so on, so a test can tell which of two
// chapters with equal starts was kept.
std::vector<Chapter> at(std::initializer_list<double> list) {
  std::vector<Chapter> out;
  int n = 0;
  for (double s : list) out.push_back({s, "c" + std::to_string(n++), std::nullopt});
  return out;
}

// Negative and non-finite starts go, the rest are sorted, and a start too close to the last one
// kept is dropped. In {0, 0.4, 0.8, 1.2}, 0.4 is too near 0, 0.8 is measured from 0 and stays, and
// 1.2 is too near 0.8. If fewer than two chapters remain the result is empty, as for {-1, 3}.
TEST(Chapters, Tidy) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<std::vector<Chapter>, std::vector<double>> cases[] = {
      {at({5}), {}},
      {at({0, 0.3, 60}), {0, 60}},
      {at({0, 0.4, 0.8, 1.2}), {0, 0.8}},
      {at({60, 0, 30}), {0, 30, 60}},
      {at({-5, 0, inf, nan, 10}), {0, 10}},
      {at({-1, 3}), {}},
      {at({0, 0.2}), {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(starts(chapters::tidy(in)), out);
  // Equal starts keep the first; a negative zero sorts before a positive one.
  auto kept = chapters::tidy(at({10, 10, 0.0, -0.0}));
  // Sorted, the input is c3 (-0.0), c2 (0.0), c0 (10), c1 (10); c2 and c1 then fall as repeats.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].title, "c3");
  // The sign has to be checked by itself, since -0.0 == 0.0 is true.
  EXPECT_TRUE(std::signbit(kept[0].start));
  EXPECT_EQ(kept[1].title, "c0");
}

TEST(Chapters, WebUrl) {
  EXPECT_EQ(chapters::web_url(std::nullopt), std::nullopt);
  EXPECT_EQ(chapters::web_url(" https://a/b "), "https://a/b");
  EXPECT_EQ(chapters::web_url("http://"), "http://");
  EXPECT_EQ(chapters::web_url("HTTPS://a/b"), std::nullopt);
  EXPECT_EQ(chapters::web_url("ftp://a/b"), std::nullopt);
}

// One malformed chapter refuses the whole text: a start that is missing, null, a string or given
// twice, or a title or toc of the wrong type. Milder cases cost less: a bad url is dropped while
// its chapter stays, toc false hides the chapter, and a negative start is removed by the clean-up.
TEST(Chapters, ParseJson) {
  using List = std::vector<Chapter>;
  // Two chapters, because the clean-up empties a shorter list. When a row built on this text is
  // refused, the cause is what surrounds it.
  const std::string two = R"({"startTime": 0, "title": "A"}, {"startTime": 60.5, "title": "B"})";
  // A bare {} in the second place is an empty optional, meaning a refused text. List{} means the
  // text was accepted but no chapters were left.
  const std::pair<std::string, std::optional<std::vector<Chapter>>> cases[] = {
      {R"({"version": "1.2.0", "chapters": [)" + two + "]}",
       List{{0, "A", std::nullopt}, {60.5, "B", std::nullopt}}},
      {R"({"chapters": [{"startTime": 0, "title": " Intro  ", "url": " https://a/x ", "img": "i.png", "endTime": 5},
                        {"startTime": 30, "title": null, "url": "ftp://a"},
                        {"startTime": 40, "toc": false, "title": "hidden"},
                        {"startTime": 50, "toc": true, "title": "   "},
                        {"startTime": 70, "toc": null, "url": "HTTP://a"},
                        {"startTime": -5, "title": "negative"}]})",
       List{{0, "Intro", "https://a/x"}, {30, "", std::nullopt}, {50, "", std::nullopt}, {70, "", std::nullopt}}},
      {R"({"chapters": [{"startTime": 60, "title": "late"}, {"startTime": 1, "title": "early"}]})",
       List{{1, "early", std::nullopt}, {60, "late", std::nullopt}}},
      {R"({"version": "1.2.0"})", {}},
      {R"({"chapters": [{"startTime": 1}]})", List{}},
      {R"({"chapters": []})", List{}},
      {R"({"chapters": [{"startTime": "1"}, {"startTime": 5}]})", {}},
      {R"({"chapters": [{"startTime": null}, {"startTime": 5}]})", {}},
      {R"({"chapters": [{"title": "no start"}, {"startTime": 5}, {"startTime": 9}]})", {}},
      {R"({"chapters": [{"startTime": 0, "startTime": 1}, {"startTime": 9}]})", {}},
      {R"({"chapters": [)" + two + R"(], "chapters": []})", {}},
      {R"({"chapters": [)" + two + "]} trailing", {}},
      {R"({"chapters": [)" + two + "]}  \n", List{{0, "A", std::nullopt}, {60.5, "B", std::nullopt}}},
      {"[[" + two + "]]", {}},
      {"[" + two + "]", {}},
      {R"({"chapters": [{"startTime": 0, "title": 5}, {"startTime": 9}]})", {}},
      {R"({"chapters": [{"startTime": 0, "toc": "no"}, {"startTime": 9}]})", {}},
      {R"({"chapters": null})", {}},
      {"not json", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(chapters::parse_json(in), out) << in;
}

TEST(Chapters, StoredForm) {
  const std::vector<Chapter> list = {{0, "Intro", std::nullopt}, {90.5, "Fin \"x\"", "https://a/b"}};
  const std::string text = chapters::to_json(list);
  EXPECT_EQ(text, R"([{"start":0.0,"title":"Intro"},{"start":90.5,"title":"Fin \"x\"","url":"https://a/b"}])");
  EXPECT_EQ(chapters::from_json(text), list);
  // A single chapter comes back here, though parse_json would return an empty list for it: the
  // stored form is not held to the minimum of two. A null url reads as none and unknown keys are
  // ignored.
  EXPECT_EQ(chapters::from_json(R"([{"start":1,"title":"a","url":null,"extra":true}])"),
            (std::vector<Chapter>{{1, "a", std::nullopt}}));
  EXPECT_FALSE(chapters::from_json(R"([{"title":"a"}])"));
  EXPECT_FALSE(chapters::from_json(R"({"start":1,"title":"a"})"));
  EXPECT_EQ(chapters::to_json({}), "[]");
}

}  // namespace
