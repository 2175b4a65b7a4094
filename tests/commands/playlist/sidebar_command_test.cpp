// The sidebar's cover choice and its record.
#include <gtest/gtest.h>

#include "commands/playlist/sidebar_command.hpp"
#include "platform/json/json.hpp"

namespace {

using kal::commands::playlist::CollectionCovers;
using kal::commands::playlist::distinct;
using V = std::vector<std::string>;

TEST(SidebarCovers, DistinctKeepsTheFirstFourDifferentCoversInOrder) {
  const struct {
    V input, expected;
  } cases[] = {
      {{"a", "a", "b", "a", "c", "d", "e"}, {"a", "b", "c", "d"}},
      {{"a", "b"}, {"a", "b"}},
      {{}, {}},
      {{"a", "A"}, {"a", "A"}},  // exact comparison
      {V(10, "/covers/x.jpg"), {"/covers/x.jpg"}},
      {{"", "a", "", "b"}, {"", "a", "b"}},  // the empty text is one cover like any other
      {{"a ", "a", " a"}, {"a ", "a", " a"}},  // no trimming
      {{"é", "e\xcc\x81"}, {"é", "e\xcc\x81"}},  // bytes, not canonical equivalence
      {{"1", "2", "3", "4", "5", "1"}, {"1", "2", "3", "4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(distinct(c.input), c.expected);
}

TEST(SidebarCovers, CollectionCoversSerialiseKeyThenCovers) {
  const kal::platform::json::Json none = CollectionCovers{"liked", {}};
  EXPECT_EQ(none.dump(), R"({"key":"liked","covers":[]})");
  const kal::platform::json::Json some = CollectionCovers{"playlist:12", {"/c/a.jpg", "https://x/b.png"}};
  EXPECT_EQ(some.dump(), R"({"key":"playlist:12","covers":["/c/a.jpg","https://x/b.png"]})");
}

}  // namespace
