// The title key of the album matcher, as a table.
#include "core/metadata_source/matching.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/icu/lower.hpp"

namespace {

using kal::core::metadata_source::matching::normalize;

TEST(MatchingNormalize, TitleKeys) {
  // {title, key}
  const std::pair<const char*, const char*> cases[] = {
      {"Hello, World!!", "hello world"},
      {"  Hello   World  ", "hello world"},
      {"Café Déjà-vu", "cafe deja vu"},
      {"Straße", "straße"},            // ß is not folded
      {"ÆON Ørsted", "æon ørsted"},    // nor æ and ø
      {"ÀÉÎÕÜ ÇÑ ÝŸ", "aeiou cn yy"},  // capitals lower-cased, then folded
      {"!!! ... ???", ""},             // punctuation only
      {"", ""},
      {"Track 01 (Remastered 2011)", "track 01 remastered 2011"},
      {"Ⅻ ½ ٣", "ⅻ ½ ٣"},                // Nl, No and Nd count as numbers
      {"Москва — Ночь", "москва ночь"},  // other scripts stay
      {"e\xCC\x81t\xC3\xA9", "e te"},    // a combining accent is a separator
      {"a\tb\nc", "a b c"},
      {"İstanbul ΣΑΣ", "i stanbul σασ"},  // İ lowers to i and a combining dot; each Σ alone to σ
  };
  for (const auto& [title, key] : cases) EXPECT_EQ(normalize(title), key) << title;
}

// The per-character mapping the key is built on.
TEST(MatchingNormalize, LowerCaseOfOneCharacter) {
  const std::pair<char32_t, std::vector<char32_t>> cases[] = {
      {U'A', {U'a'}},           {U'\u00c9', {U'\u00e9'}}, {U'\u0130', {U'i', U'\u0307'}},
      {U'\u00df', {U'\u00df'}}, {U'\u03a3', {U'\u03c3'}}, {U'\U0001d400', {U'\U0001d400'}},
      {0xd800, {0xd800}},       {0x110000, {0x110000}},
  };
  for (const auto& [c, want] : cases) {
    char32_t out[3];
    const std::size_t n = kal::platform::icu::lower_code_point(c, out);
    EXPECT_EQ(std::vector<char32_t>(out, out + n), want) << static_cast<unsigned>(c);
  }
}

}  // namespace
