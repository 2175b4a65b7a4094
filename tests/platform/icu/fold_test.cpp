#include "platform/icu/fold.hpp"

#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "platform/icu/lower.hpp"

namespace {

using kal::platform::icu::fold;

TEST(IcuFold, NamesTypedWithoutAccents) {
  // {in, out}
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Émile Brûlé", "emile brule"},
      {"Ødegaard", "odegaard"},
      {"Straße", "strasse"},
      {"STRAẞE", "strasse"},
      {"Kovač", "kovac"},
      {"Søren", "soren"},
      {"Jürgen Müller Trio", "jurgen muller trio"},
      {"Æther Œuvre", "aether oeuvre"},
      {"Łódź", "lodz"},
      {"Þór Đorđe", "thor dorde"},
      {"Nguyễn", "nguyen"},
      {"E\u0301mile", "emile"},      // decomposed text
      {"ﬁn", "fin"},                 // a ligature
      {"100% Pur_e", "100% pur_e"},  // wildcards and ASCII as they are, lower case
      {"東京事変", "東京事変"},      // other scripts: lower case only
      {"한국어", "한국어"},
      {"か\u3099", "か\u3099"},  // a mark after a letter of another script stays
      {"ΣΊΣΥΦΟΣ", "σίσυφος"},
      {"Йошкар-Ола", "йошкар-ола"},
      {"A\xff\x42é",
       "a\xff\x62"
       "e"},  // ill-formed bytes are kept
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fold(in), out) << in;
}

// Every Latin letter folds as ICU's own chain does: decomposition, marks
// removed, "Latin-ASCII", then our lower case.
TEST(IcuFold, LatinLettersAsIcuLatinAscii) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> reference(icu::Transliterator::createInstance(
      icu::UnicodeString::fromUTF8("NFD; [:M:] Remove; Latin-ASCII"), UTRANS_FORWARD, status));
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  int checked = 0;
  for (UChar32 c = 0x80; c < 0x30000; ++c) {
    UErrorCode script_status = U_ZERO_ERROR;
    if (uscript_getScript(c, &script_status) != USCRIPT_LATIN || !u_isalpha(c)) continue;
    icu::UnicodeString text(c);
    std::string letter;
    text.toUTF8String(letter);
    reference->transliterate(text);
    std::string expected;
    text.toUTF8String(expected);
    ASSERT_EQ(fold(letter), kal::platform::icu::to_lower(expected)) << std::hex << "U+" << c;
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

// The page folds its own lists (ui/src/lib/search/fold.ts) with a copy of the
// table: the same letters, spelled the same.
TEST(IcuFold, PageTableIsTheSame) {
  std::ifstream file(std::filesystem::path(KAL_SOURCE_DIR) / "ui/src/lib/search/fold.ts");
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  const std::regex entry(R"(0x([0-9a-f]{4,5}): '((?:[^'\\]|\\.)*)')");
  int entries = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator();
       ++it) {
    const auto letter = static_cast<char32_t>(std::stoul((*it)[1].str(), nullptr, 16));
    const std::string spelling = std::regex_replace((*it)[2].str(), std::regex(R"(\\(.))"), "$1");
    EXPECT_EQ(kal::platform::icu::latin_letter_spelling(letter), spelling) << (*it)[1];
    ++entries;
  }
  int letters = 0;
  for (char32_t c = 0x80; c < 0x30000; ++c)
    letters += kal::platform::icu::latin_letter_spelling(c).empty() ? 0 : 1;
  EXPECT_EQ(entries, letters);
}

// ASCII text skips ICU; beside a non-ASCII letter every byte goes the long
// way: both give the same text.
TEST(IcuFold, AsciiAgreesWithTheLongWay) {
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  EXPECT_EQ(fold(all + "É"), fold(all) + "e");
}

}  // namespace
