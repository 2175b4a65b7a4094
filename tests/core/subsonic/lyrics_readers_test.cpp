// The three readers of server lyrics and the LRC line, as tables.
#include <gtest/gtest.h>

#include "core/jellyfin/catalog.hpp"
#include "core/subsonic/lyrics.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"

namespace kal::core {
namespace {

using subsonic::lyrics::Lyrics;

// Selects the parser that read() runs. The first two values take Subsonic answers, the third a
// Jellyfin one, and all three end in the same Lyrics type, which lets one table cover them.
enum class Reader { plain, structured, jellyfin };

struct Case {
  // The answer is raw JSON text, parsed inside the loop. An expected nullopt means the reader
  // finds no lyrics in it.
  Reader reader;
  std::string_view answer;
  std::optional<Lyrics> expected;
};

// Lyrics is filled by position, plain text first and synced text second, so swapping its members
// would swap the meaning of both helpers.
Lyrics plain(std::string text) {
  return {std::move(text), std::nullopt};
}
Lyrics synced(std::string text) {
  return {std::nullopt, std::move(text)};
}

// The switch has no default, so a compiler can warn when a reader is added without a case.
std::optional<Lyrics> read(Reader reader, const nlohmann::ordered_json& answer) {
  switch (reader) {
    case Reader::plain:
      return subsonic::lyrics::parse_plain(answer);
    case Reader::structured:
      return subsonic::lyrics::parse_structured(answer);
    case Reader::jellyfin:
      return jellyfin::catalog::parse_lyrics(answer);
  }
  return std::nullopt;
}

// Times are milliseconds. 83'456 is 1 min 23.456 s, and the hundredths are cut, not rounded,
// giving 23.45. Minutes grow past 99 because there is no hour field, and a negative time becomes
// zero. Each line break character in the text turns into one space, so "\r\n" leaves two and the
// result stays on one line.
TEST(ServerLyrics, LrcLine) {
  EXPECT_EQ(subsonic::lyrics::lrc_line(83'456, "Hello"), "[01:23.45]Hello");
  EXPECT_EQ(subsonic::lyrics::lrc_line(0, ""), "[00:00.00]");
  EXPECT_EQ(subsonic::lyrics::lrc_line(6'000'000, "x"), "[100:00.00]x");
  EXPECT_EQ(subsonic::lyrics::lrc_line(-5, "x"), "[00:00.00]x");
  EXPECT_EQ(subsonic::lyrics::lrc_line(1'000, "a\nb\r\n"), "[00:01.00]a b  ");
}

TEST(ServerLyrics, Readers) {
  // Structured starts are milliseconds with the offset added: 300 - 500 is clamped to 0, and a sum
  // past the 64-bit maximum stays at it. A start that is a fraction type, too large or a string
  // counts as 0. Jellyfin starts are in units of 100 ns, so 623450000 is 62345 ms, or 01:02.34. A
  // flag of "true" or 1 is not the boolean true, so those lyrics are read as plain.
  const Case cases[] = {
      {Reader::plain, R"({"lyrics":{"artist":"A","title":"T","value":"  la\nlala \n"}})", plain("la\nlala")},
      {Reader::plain, R"({"lyrics":{"value":" \n\t "}})", std::nullopt},
      {Reader::plain, R"({"lyrics":{"value":7}})", std::nullopt},
      {Reader::plain, R"({"lyrics":{}})", std::nullopt},
      {Reader::plain, R"({"lyrics":"x"})", std::nullopt},
      {Reader::plain, R"([])", std::nullopt},
      // The synced entry wins over an unsynced one before it.
      {Reader::structured,
       R"({"lyricsList":{"structuredLyrics":[{"synced":false,"line":[{"value":"a"}]},
           {"synced":true,"offset":0,"line":[{"start":62340,"value":"b"},{"start":70000}]}]}})",
       synced("[01:02.34]b\n[01:10.00]")},
      {Reader::structured,
       R"({"lyricsList":{"structuredLyrics":[{"synced":true,"offset":-500,"line":[{"start":300,"value":"x"}]}]}})",
       synced("[00:00.00]x")},
      {Reader::structured,
       R"({"lyricsList":{"structuredLyrics":[{"synced":true,"line":[{"start":1500.0,"value":"x"},
           {"start":18446744073709551615,"value":"y"},{"start":"9","value":"z"}]}]}})",
       synced("[00:00.00]x\n[00:00.00]y\n[00:00.00]z")},
      {Reader::structured,
       R"({"lyricsList":{"structuredLyrics":[{"synced":true,"offset":9223372036854775807,
           "line":[{"start":9223372036854775807,"value":"x"}]}]}})",
       synced("[153722867280912:55.80]x")},
      // Time tags alone are no lyrics.
      {Reader::structured,
       R"({"lyricsList":{"structuredLyrics":[{"synced":true,"line":[{"start":1,"value":""},{"start":2,"value":" "}]}]}})",
       std::nullopt},
      {Reader::structured,
       R"({"lyricsList":{"structuredLyrics":[{"synced":"true","line":[{"value":"a"},{"value":3},{"value":" b"}]}]}})",
       plain("a\n b")},
      {Reader::structured, R"({"lyricsList":{"structuredLyrics":[]}})", std::nullopt},
      {Reader::structured, R"({"lyricsList":{"structuredLyrics":[{"synced":true,"line":{}}]}})",
       std::nullopt},
      {Reader::structured, R"({"lyricsList":{}})", std::nullopt},
      {Reader::jellyfin,
       R"({"Metadata":{"IsSynced":true},"Lyrics":[{"Start":623450000,"Text":"x"},{"Start":0}]})",
       synced("[01:02.34]x\n[00:00.00]")},
      {Reader::jellyfin, R"({"Metadata":{"IsSynced":true},"Lyrics":[{"Start":-20000,"Text":"x"}]})",
       synced("[00:00.00]x")},
      // An entry without "Text" is left out of plain lyrics.
      {Reader::jellyfin, R"({"Metadata":{},"Lyrics":[{"Text":"a"},{"Start":5},{"Text":"b"}]})",
       plain("a\nb")},
      {Reader::jellyfin, R"({"Metadata":{"IsSynced":1},"Lyrics":[{"Start":5,"Text":"a"}]})", plain("a")},
      {Reader::jellyfin, R"({"Lyrics":[{"Text":"  "}]})", std::nullopt},
      {Reader::jellyfin, R"({"Lyrics":[]})", std::nullopt},
      {Reader::jellyfin, R"({"Lyrics":"a"})", std::nullopt},
      {Reader::jellyfin, R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = platform::json::parse(c.answer);
    // Stops on text that does not parse, since the next line dereferences the result.
    ASSERT_TRUE(answer) << c.answer;
    const auto got = read(c.reader, *answer);
    EXPECT_EQ(got, c.expected) << c.answer << " → "
                               << (got ? got->plain.value_or(got->synced.value_or("")) : "none");
  }
}

}  // namespace
}  // namespace kal::core
