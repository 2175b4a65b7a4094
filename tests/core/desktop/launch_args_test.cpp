// Launch words of a command line and the start-up list.
#include "core/launch_args/launch_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace launch = kal::core::launch_args;

// Checks how launch::parse turns arguments into command words, how the start-up list is stored and
// taken, and how a list is written as text. The table leaves out the program path, which the Parse
// test puts in front before calling.
struct Case {
  std::vector<std::string> args;  // without the program path
  // The views point at string literals, which last as long as the program.
  std::vector<std::string_view> expected;
};

// One or two dashes or a slash introduce a word; three dashes do not. Aliases are merged before
// repeats are dropped, so "--prev --previous --next --prev" gives "previous" then "next", in order
// of first appearance.
const Case cases[] = {
    {{"--PLAY"}, {"play"}},
    {{"-play"}, {"play"}},
    {{"/Play"}, {"play"}},
    {{"play"}, {}},
    {{"---play"}, {}},
    {{"-"}, {}},
    {{"--"}, {}},
    {{"/"}, {}},
    {{"--prev", "--previous", "--next", "--prev"}, {"previous", "next"}},
    {{"--exit"}, {"quit"}},
    {{"--playpause"}, {"toggle"}},
    {{"--toggle", "/PLAYPAUSE"}, {"toggle"}},
    {{"--pause", "--stop", "--show", "--quit"}, {"pause", "stop", "show", "quit"}},
    {{"--PLAY\xC3\x89"}, {}},          // not a word
    {{"--pl\xC3\x80y"}, {}},           // a non-ASCII capital is not lowered
    {{"--\xff\xfe", "--next"}, {"next"}},  // not UTF-8
    {{"--unknown", "-x", "--show", "--show"}, {"show"}},
    {{}, {}},
};

TEST(LaunchArgs, Parse) {
  for (const Case& c : cases) {
    std::vector<std::string> argv{"/usr/bin/kalvestra"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(launch::parse(argv), c.expected) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(LaunchArgs, TheProgramPathIsNotAWord) {
  // The first element is skipped even when it looks like a valid switch.
  EXPECT_TRUE(launch::parse(std::vector<std::string>{"--play"}).empty());
}

TEST(LaunchArgs, PendingListIsTakenOnce) {
  launch::remember_startup(std::vector<std::string>{"kalvestra", "--next", "-play"});
  EXPECT_EQ(launch::take_pending(), (launch::CommandList{"next", "play"}));
  // Taking the list also clears it, so a second call gets nothing.
  EXPECT_TRUE(launch::take_pending().empty());
  launch::remember_startup(std::vector<std::string>{"kalvestra", "--stop"});
  launch::remember_startup(std::vector<std::string>{"kalvestra"});  // replaced by an empty list
  EXPECT_TRUE(launch::take_pending().empty());
}

TEST(LaunchArgs, LogText) {
  EXPECT_EQ(launch::quoted_list({"play", "next"}), "[\"play\", \"next\"]");
  EXPECT_EQ(launch::quoted_list({"quit"}), "[\"quit\"]");
}

}  // namespace
