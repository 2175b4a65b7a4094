// The UTF-8 checks, the lossy conversion and white-space folding over the edges of their fast
// paths: ASCII runs of every length around eight bytes, a bad byte at each place.
#include <gtest/gtest.h>

#include "platform/text/utf8.hpp"

namespace {

namespace text = kal::platform::text;

TEST(Utf8, ValidityAcrossAsciiRuns) {
  const std::pair<std::string, bool> tails[] = {
      {"", true},          {"\xc3\xa9", true},     {"\xe2\x80\xa6", true}, {"\xf0\x9f\x8e\xb5", true},
      {"\xc3", false},     {"\x80", false},        {"\xc0\xaf", false},    {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false}, {"\xff", false}, {"\xe2\x80", false},
  };
  for (std::size_t run = 0; run < 20; ++run) {
    for (const auto& [tail, valid] : tails) {
      const std::string before = std::string(run, 'a') + tail;
      EXPECT_EQ(text::is_valid_utf8(before), valid) << run << " " << before;
      EXPECT_EQ(text::is_valid_utf8(before + std::string(run, 'b')), valid) << run;
    }
  }
  EXPECT_EQ(text::utf8_or_latin1("caf\xc3\xa9"), "café");
  EXPECT_EQ(text::utf8_or_latin1("caf\xe9"), "café");
}

TEST(Utf8, CollapseWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"a", "a"},
      {"  a  b  ", "a b"},
      {"a\t\n\r\v\fb", "a b"},
      {"a\u00a0b\u3000c\u2028d\u0085e", "a b c d e"},
      {"\u00e9t\u00e9  \u2026", "\u00e9t\u00e9 \u2026"},
      {"x\xff y", "x\xff y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::collapse_white_space(in), out) << in;
}

// Each maximal ill-formed subpart becomes one U+FFFD; well-formed runs stay.
TEST(Utf8, LossyConversion) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"été — ☃ \xF0\x9F\x8E\xB5", "été — ☃ \xF0\x9F\x8E\xB5"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80\x80", r + r},
      {"x\xC3", "x" + r},                            // cut at the end
      {"\xE2\x98" "y", r + "y"},                     // one subpart for the cut sequence
      {"\xC0\xAF", r + r},                           // overlong
      {"\xED\xA0\x80", r + r + r},                   // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},           // past U+10FFFF
      {"ok\xE9t\xE9 ok", "ok" + r + "t" + r + " ok"},  // Latin-1
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::to_utf8_lossy(in), out) << in;
}

}  // namespace
