// The store of large command answers: each handed out once, by its token only,
// the oldest dropped beyond the count, every one dropped after its age.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/shell/answers.hpp"

namespace {

using kal::platform::shell::AnswerStore;
using kal::platform::shell::json_array_length;

TEST(JsonArrayLength, CountsTheTopLevelElementsOfAnArrayOnly) {
  // A length of 0 means an empty array, while nullopt means no complete array at all, as for
  // "[1,2". Brackets and commas inside strings do not count, even after an escaped quote.
  const struct {
    std::string_view json;
    std::optional<std::size_t> length;
  } cases[] = {
      {"[]", 0},
      {" [ ] ", 0},
      {"[1]", 1},
      {"[{\"a\":[1,2,3],\"b\":{\"c\":\",]\"}},null,\"x\"]", 3},
      {"[\"a\\\"],[\",\"\\\\\",\"\"]", 3},
      {"\n[[],[[]],{}]", 3},
      {"[\"\u00e9,\u2014\"]", 1},
      {"{\"rows\":[1,2]}", std::nullopt},
      {"\"[1,2]\"", std::nullopt},
      {"42", std::nullopt},
      {"", std::nullopt},
      {"[1,2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_array_length(c.json), c.length) << c.json;
}

TEST(AnswerStore, HandsEachAnswerOutOnceByItsToken) {
  AnswerStore store;
  // 3 << 20 is 3,145,728 bytes, so a large answer has to come back unchanged.
  const std::string a = store.put(std::string(3u << 20, 'a'));
  const std::string b = store.put("[\"b\"]");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  // The rows run in order on one store. Tokens one character short or long find nothing and must
  // not use up the answer, since a is still fetched later. The second take of a or b comes back
  // empty.
  const struct {
    std::string token;
    std::optional<std::string> answer;
  } cases[] = {
      {"", std::nullopt},
      {a.substr(0, 31), std::nullopt},
      {a + "0", std::nullopt},
      {b, "[\"b\"]"},
      {b, std::nullopt},
      {a, std::string(3u << 20, 'a')},
      {a, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(store.take(c.token), c.answer) << c.token;
  EXPECT_EQ(store.size(), 0u);
}

TEST(AnswerStore, DropsBeyondTheCountAndAfterTheAge) {
  // Room for two answers, each for one second. The third put therefore pushes out the first and
  // leaves the second.
  AnswerStore store(2, std::chrono::seconds(1));
  const std::string first = store.put("1");
  const std::string second = store.put("2");
  const std::string third = store.put("3");
  EXPECT_EQ(store.take(first), std::nullopt);
  EXPECT_EQ(store.take(second), "2");
  std::set<std::string> tokens;
  // A new store for each token, so that uniqueness cannot come from a counter kept inside one
  // store.
  for (int i = 0; i < 1000; ++i) tokens.insert(AnswerStore().put("x"));
  EXPECT_EQ(tokens.size(), 1000u);
  // Past the age: gone, though never fetched.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The third answer was within the count, so its age alone removes it, after a wait of 1.1 s
  // against a limit of 1 s.
  EXPECT_EQ(store.take(third), std::nullopt);
}

}  // namespace
