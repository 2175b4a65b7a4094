#include "platform/icu/lower.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(IcuLower, FullLowerCase) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"ABC xyz 123", "abc xyz 123"},
      {"ÉLÉPHANT", "éléphant"},
      {"Ærøskøbing", "ærøskøbing"},
      {"ΣΊΣΥΦΟΣ", "σίσυφος"},    // final sigma
      {"İstanbul", "i̇stanbul"},  // root locale: dotted capital I keeps its dot
      {"ǅ", "ǆ"},
      {"МОСКВА", "москва"},
      {"A\xff\x42", "a\xff\x62"},  // ill-formed bytes are kept
  };
  for (const Case& c : cases) EXPECT_EQ(kal::platform::icu::to_lower(c.in), c.out) << c.in;
}

// ASCII text skips ICU; beside a non-ASCII letter every byte goes through
// ICU: both give the same text.
TEST(IcuLower, AsciiAgreesWithIcu) {
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  const std::string through_icu = kal::platform::icu::to_lower(all + "\u00c9");
  EXPECT_EQ(kal::platform::icu::to_lower(all) + "\u00e9", through_icu);
}

TEST(IcuUpper, FullUpperCase) {
  // {in, out}
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},       {"abc XYZ 123", "ABC XYZ 123"},
      {"été", "ÉTÉ"}, {"straße", "STRASSE"},  // one letter becomes two
      {"ǆ", "Ǆ"},     {"a\xff\x62", "A\xff\x42"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kal::platform::icu::to_upper(in), out) << in;
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  EXPECT_EQ(kal::platform::icu::to_upper(all) + "\u00c9", kal::platform::icu::to_upper(all + "\u00e9"));
}

}  // namespace
