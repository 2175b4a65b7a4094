// The tag cleaning rules, alone and together, on one table of values.
#include "core/tag_clean/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace KAL_UNITY_ID {
using kal::core::tag_clean::clean_tags;
using kal::core::tag_clean::TagValue;

// One row of the table: `rules` goes to clean_tags exactly as written, and the two strings are
// compared to decide whether an answer is expected at all.
struct Case {
  std::vector<std::string> rules;
  std::string value;
  std::string cleaned;  // == value: not in the answer
};

TEST(TagCleanRules, Table) {
  const std::vector<std::string> number = {"leading_number"};
  const std::vector<std::string> feat = {"featuring"};
  const std::vector<std::string> title = {"title_case"};
  const std::vector<std::string> spaces = {"spaces"};
  // "trim" is no known rule here and changes nothing. The listed order does not decide the running
  // order: "05_Title" becomes "05 Title" because underscores go first and leave no separator for
  // leading_number, which alone would give "Title". Likewise featuring runs before title_case,
  // hence "Feat." with a capital.
  const Case cases[] = {
      {{"trim"}, "  a  ", "  a  "},
      {{}, "  a  ", "  a  "},
      {{"underscores"}, "a__b_c", "a  b c"},
      {number, "01 - Intro", "Intro"},
      {number, "3.Song", "Song"},
      {number, "12) Finale", "Finale"},
      {number, "7_Waltz", "Waltz"},
      {number, "  4 - Coda  ", "Coda  "},
      {number, "100 Miles", "100 Miles"},
      {number, "1999 - Intro", "1999 - Intro"},
      {number, "7 Seconds", "7 Seconds"},
      {number, "1 -", "1 -"},
      {number, "42", "42"},
      {{"leading_number", "underscores"}, "05_Title", "05 Title"},
      {feat, "Artist ft. Other", "Artist feat. Other"},
      {feat, "Artist Ft Other", "Artist feat. Other"},
      {feat, "Artist featuring Other", "Artist feat. Other"},
      {feat, "Artist FEAT. Other", "Artist feat. Other"},
      {feat, "Artist feat. Other", "Artist feat. Other"},
      {feat, "Loft", "Loft"},
      {feat, "feature ft.2 left", "feature ft.2 left"},
      {feat, "Artist (feat Other)", "Artist (feat. Other)"},
      {feat, "ft", "feat."},
      {feat, "A ft.. B", "A feat.. B"},
      {feat, "A feat B featuring C", "A feat B feat. C"},
      {feat, "A ft B ft C", "A feat. B feat. C"},
      {{"title_case", "featuring"}, "artist ft. other", "Artist Feat. Other"},
      {title, "the sound of the city", "The Sound of the City"},
      {title, "songs for the DJ", "Songs for the DJ"},
      {title, "the end of", "The End Of"},
      {title, "don't wait", "Don't Wait"},
      {title, "rock-n-roll", "Rock-n-roll"},
      {title, "mIxEd", "Mixed"},
      {title, "U2", "U2"},
      {title, "a  b", "A  B"},
      {title, "(live) 2nd vs. XIII", "(live) 2nd Vs. XIII"},
      {title, "élan ßtraße", "Élan SStraße"},
      {spaces, "  a \t b  ", "a b"},
      {spaces, " \t\n", ""},
      {{"spaces", "title_case", "underscores", "spaces"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto answer = clean_tags({{"k", c.value}}, c.rules);
    if (c.cleaned == c.value) {
      // The streamed message is evaluated only when the expectation fails, so front() is not
      // called on an empty answer.
      EXPECT_TRUE(answer.empty()) << answer.front().value;
    } else {
      // ASSERT leaves the test here, before answer[0] could read past an empty vector.
      ASSERT_EQ(answer.size(), 1u);
      EXPECT_EQ(answer[0], (TagValue{"k", c.cleaned}));
    }
  }
}

TEST(TagCleanRules, OnlyChangedValuesInOrderWithTheirKeys) {
  // The explicit length keeps the NUL inside the key; built from the literal alone, the string
  // would stop at "a".
  const std::string nul_key("a\0b", 3);
  const auto answer =
      clean_tags({{"1", "x_y"}, {nul_key, "ok"}, {"3", "_"}, {nul_key, "p_q"}}, {"underscores"});
  // The unchanged "ok" is left out, yet its key comes back with "p q": entries sharing a key are
  // judged one by one, not merged.
  EXPECT_EQ(answer, (std::vector<TagValue>{{"1", "x y"}, {"3", " "}, {nul_key, "p q"}}));
}

}  // namespace KAL_UNITY_ID
}  // namespace
