/*
 * Pins, with tables of inputs and exact results, how names become comparison keys, how a leading
 * article moves to the end for sorting, how an artist credit is cut into names and how a year is
 * read from a date text. Key building has two routes, normalize_name with its ASCII shortcut and
 * the Unicode one in detail, and the tests hold both to the same results. The tests share no state
 * and can run in any order. Keys are stored, so a changed expectation here also means that keys
 * already stored no longer match.
 */
#include "helper/string/normalize.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kal::helper::string::normalize_name;
using kal::helper::string::normalize_sort_name;
using kal::helper::string::normalize_year;
using kal::helper::string::split_artists;

struct Case {
  std::string input;
  std::string expected;
};

TEST(NormalizeName, Table) {
  // One leading article is dropped, and only one: "The Les Amis" keeps "les". It stays when
  // nothing would follow it, so "The" gives "the". A plain space must come after it: with a
  // no-break space "The" is kept, and the curly apostrophe in "L’Aube" does not mark an article.
  // Hyphens and slashes vanish without leaving a space, as in "exvoto" and "acdc".
  static const Case cases[] = {
      {"  The Silver Lanterns  ", "silver lanterns"},
      {"L'Orchestre du Soir", "orchestre du soir"},
      {"Los Niños Perdidos", "ninos perdidos"},
      {"Café Noir & Co.", "cafe noir co"},
      {"Ex-Voto", "exvoto"},
      {"Theatre of Glass", "theatre of glass"},
      {"I Was There", "was there"},
      {"The Les Amis", "les amis"},
      {"The", "the"},
      {"The ", "the"},
      {"The The", "the"},
      {"THE BAND", "band"},
      {"Die Blauen Tage", "blauen tage"},
      {"Les Misérables", "miserables"},
      {"El Niño", "nino"},
      {"Il Divo", "divo"},
      {"Lo Stato Sociale", "stato sociale"},
      {"Das Ich", "ich"},
      {"Der Plan", "plan"},
      {"Las Ketchup", "ketchup"},
      {"La Roux", "roux"},
      {"Le Tigre", "tigre"},
      {"A Perfect Circle", "perfect circle"},
      {"An Pierlé", "pierle"},
      {"A-ha", "aha"},
      {"L’Aube", "laube"},
      {"The\u00A0Band", "the band"},
      {"AC/DC", "acdc"},
      {"Guns N' Roses", "guns n roses"},
      {"¡Forward, Russia!", "forward russia"},
      {"The  Twin\tHalls", "twin halls"},
      {"Sigur\u00A0Rós", "sigur ros"},
      {"\u3000Björk\u2003", "bjork"},
      {"", ""},
      {"   ", ""},
      {"\u00A0\u3000\t\n", ""},
      // Names without a letter or number keep their own characters.
      {"!!!", "!!!"},
      {"???", "???"},
      {" !  ! ", "! !"},
      {"🎵", "🎵"},
      {"The !!!", "the !!!"},
      {"L'", "l'"},
      {"ÄÄÄ!!!", "aaa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_name(c.input), c.expected) << c.input;
    // The ASCII rows could be answered by the shortcut alone, so the Unicode route is called
    // directly on every row as well.
    EXPECT_EQ(kal::helper::string::detail::normalize_name_unicode(c.input), c.expected) << c.input;
  }
}

TEST(NormalizeName, SameKeyForAccentsCasePunctuationAndSpacing) {
  static const std::vector<std::string> groups[] = {
      {"Björk", "BJORK", "bjork", "  Bjork ", "Bjo\u0308rk"},
      {"Mötley Crüe", "Motley Crue", "MÖTLEY  CRÜE", "Mötley, Crüe!"},
      {"Beyoncé", "Beyonce\u0301", "BEYONCÉ", "Beyonce"},
      {"Sigur Rós", "sigur ros", "Sigur\u00A0Ros"},
  };
  for (const auto& group : groups) {
    // Comparing with the first name is enough, since equal keys are equal to each other too. The
    // groups mix composed letters with a base letter plus combining accent.
    for (const std::string& name : group) EXPECT_EQ(normalize_name(name), normalize_name(group[0])) << name;
  }
  // If names made of symbols were reduced to an empty key, all of them would count as the same
  // artist.
  EXPECT_NE(normalize_name("!!!"), normalize_name("???"));
  EXPECT_NE(normalize_name("!!!"), normalize_name("🎵"));
}

// Keys are stored in the catalogue: a change of ICU's data that changes one of
// these keys changes stored keys too, and must be noticed here.
TEST(NormalizeName, PinnedKeysOfIcuData) {
  // Some keys look odd and are pinned all the same: "½" gives "12" because only its two digits
  // survive, while "①" stays as it is.
  static const Case cases[] = {
      {"Москва", "moskva"},
      {"Мёртвые Души", "mertvye dusi"},
      {"Київ", "kiiv"},
      {"東京事変", "dong jing shi bian"},
      {"ひらがな", "hiragana"},
      {"カタカナ", "katakana"},
      {"서울", "seoul"},
      {"Ελλάδα", "ellada"},
      {"עברית", "bryt"},
      {"العربية", "al\u02BFrbyt"},
      {"ไทย", "thiy"},
      {"Æon", "aeon"},
      {"Straße", "strasse"},
      {"Œuvre", "oeuvre"},
      {"ﬁn", "fin"},
      {"Ĳssel", "ijssel"},
      {"Łódź", "lodz"},
      {"Øystein", "oystein"},
      {"Þór", "thor"},
      {"Đorđe Balašević", "dorde balasevic"},
      {"İstanbul", "istanbul"},
      {"ＡＢＣ１２３", "abc123"},
      {"Ⅻ", "xii"},
      {"½", "12"},
      {"①", "①"},
      {"Ω", "o"},
      {"e\u0301te\u0301", "ete"},
      {"Beyonce\u0301", "beyonce"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_name(c.input), c.expected)
        << c.input << " (ICU data changed? stored keys would change)";
  }
}

// The ASCII fast path must give exactly what ICU gives.
TEST(NormalizeName, AsciiFastPathMatchesIcu) {
  std::string all;
  // Runs from 0 to 127 and so includes NUL, which is why the strings are built from a count and a
  // character and not from a C string.
  for (int c = 0; c < 128; ++c) {
    const std::string one(1, static_cast<char>(c));
    all += one;
    // Places the character alone, inside a word, right after "The", right after "l" and doubled.
    // With a space the third becomes "The x" and with an apostrophe the fourth becomes "l'x", so
    // the article rules are reached as well.
    for (const std::string& s : {one, "Ab" + one + "Cd", "The" + one + "x", "l" + one + "x", one + one}) {
      EXPECT_EQ(normalize_name(s), kal::helper::string::detail::normalize_name_unicode(s)) << "code " << c;
    }
  }
  // One string with all 128 characters also checks how neighbours act on each other.
  EXPECT_EQ(normalize_name(all), kal::helper::string::detail::normalize_name_unicode(all));
}

TEST(NormalizeSortName, Table) {
  // The article is recognised as "The" or "the" but not as "THE", and is written with a capital at
  // the end. Just one space goes with it, so "The  Twin Halls" keeps its second space in front.
  // Outer blanks are trimmed, Unicode ones included, and an article standing alone is left as it
  // is.
  static const Case cases[] = {
      {"The Silver Lanterns", "Silver Lanterns, The"},
      {"the silver lanterns", "silver lanterns, The"},
      {"THE SILVER LANTERNS", "THE SILVER LANTERNS"},
      {"  Les Ombres  ", "Ombres, Les"},
      {"l'Aube", "Aube, L'"},
      {"L'Aube", "Aube, L'"},
      {"L’Aube", "L’Aube"},
      {"I Was There", "Was There, I"},
      {"i was there", "was there, I"},
      {"The  Twin Halls", " Twin Halls, The"},
      {"Theatre of Glass", "Theatre of Glass"},
      {"The Les Amis", "Les Amis, The"},
      {"Die Ärzte", "Ärzte, Die"},
      {"las Ketchup", "Ketchup, Las"},
      {"\u00A0The Band\u3000", "Band, The"},
      {"The", "The"},
      {"The ", "The"},
      {"the", "the"},
      {"", ""},
      {"   ", ""},
      {"Ánimo", "Ánimo"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_sort_name(c.input), c.expected) << c.input;
}

// One kind of separator decides for the whole credit, and the rest stays inside the names. NUL
// comes before ";", and both ";" and " / " come before "feat.", so "Alpha; Beta feat. Gamma" gives
// "Alpha" and "Beta feat. Gamma". Words such as "feat." cut once, at their first place, and
// "feat." wins over an earlier "featuring".
TEST(SplitArtists, Table) {
  using namespace std::string_literals;
  struct SplitCase {
    // Rows with a NUL inside need the s suffix, because a plain literal would end the string at
    // that byte.
    std::string credit;
    // Empty parts are dropped, so a credit of blanks or separators gives an empty list and not a
    // list with an empty name.
    std::vector<std::string> expected;
  };
  // A comma only separates when each part has at least two words: "Alpha One, Beta Two" is cut,
  // while "Gamma, Alpha" may be one name and stays whole. An "&" in a part also keeps the credit
  // together.
  static const SplitCase cases[] = {
      {"Alpha Band feat. Beta", {"Alpha Band", "Beta"}},
      {"Alpha FT. Beta", {"Alpha", "Beta"}},
      {"Alpha featuring Beta feat. Gamma", {"Alpha featuring Beta", "Gamma"}},
      {"Alpha vs. Beta", {"Alpha", "Beta"}},
      {"Alpha; Beta ;; Gamma", {"Alpha", "Beta", "Gamma"}},
      {"Alpha; Beta feat. Gamma", {"Alpha", "Beta feat. Gamma"}},
      {"Alpha / Beta", {"Alpha", "Beta"}},
      {"Alpha/Beta", {"Alpha/Beta"}},
      {"Alpha & Beta", {"Alpha & Beta"}},
      {"Alpha One, Beta Two", {"Alpha One", "Beta Two"}},
      {"Gamma, Alpha", {"Gamma, Alpha"}},
      {"Alpha One, Beta", {"Alpha One, Beta"}},
      {"Alpha One, Beta Two & Gamma", {"Alpha One, Beta Two & Gamma"}},
      {"Alpha\0Beta"s, {"Alpha", "Beta"}},
      {";", {}},
      {"   ", {}},
      {"", {}},
      {"\0\0"s, {}},
      {"Alpha\0Beta; Gamma feat. Delta"s, {"Alpha", "Beta; Gamma feat. Delta"}},
      {" Alpha \0 \0Beta "s, {"Alpha", "Beta"}},
      {"Alpha FEAT. Beta", {"Alpha", "Beta"}},
      {"Alpha Feat Beta", {"Alpha", "Beta"}},
      {"Alpha feat.Beta", {"Alpha feat.Beta"}},
      {"Alpha ft Beta", {"Alpha", "Beta"}},
      {"Alpha Featuring Beta", {"Alpha", "Beta"}},
      {"Alpha VS Beta", {"Alpha", "Beta"}},
      {"Alpha Vs. Beta", {"Alpha", "Beta"}},
      {"Alpha feat. Beta vs. Gamma", {"Alpha", "Beta vs. Gamma"}},
      {"Alpha feat. Beta feat. Gamma", {"Alpha", "Beta feat. Gamma"}},
      {"Alpha One, Beta Two, Gamma Three", {"Alpha One", "Beta Two", "Gamma Three"}},
      {"Alpha One,, Beta Two,", {"Alpha One", "Beta Two"}},
      {"Alpha\u00A0One, Beta\u3000Two", {"Alpha\u00A0One", "Beta\u3000Two"}},
      {"Left / Right feat. X", {"Left", "Right feat. X"}},
      {"Daft Punk", {"Daft Punk"}},
      {" Alpha ; Beta ", {"Alpha", "Beta"}},
      {"\u00A0Alpha Beta\u2003", {"Alpha Beta"}},
      {"Théo feat. Zoë", {"Théo", "Zoë"}},
      {"Alphaft. Beta", {"Alphaft. Beta"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(split_artists(c.credit), c.expected) << c.credit;
}

TEST(NormalizeYear, Table) {
  struct YearCase {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  };
  // The first four characters must be ASCII digits and whatever follows is ignored, so "12345"
  // gives "1234". Nothing is trimmed in front, hence " 2019" gives no year, and digits of other
  // scripts do not count. The value is not judged: "0000" passes.
  static const YearCase cases[] = {
      {std::nullopt, std::nullopt},
      {"2019", "2019"},
      {"2019-05-12", "2019"},
      {"20190512", "2019"},
      {"1999/2000", "1999"},
      {"2019 ", "2019"},
      {"12345", "1234"},
      {"0000", "0000"},
      {"99", std::nullopt},
      {"201", std::nullopt},
      {"", std::nullopt},
      {" 2019", std::nullopt},
      {"c1999", std::nullopt},
      {"２０１９", std::nullopt},
      {"201٩", std::nullopt},
      {"19x9", std::nullopt},
  };
  for (const YearCase& c : cases)
    EXPECT_EQ(normalize_year(c.value), c.expected) << c.value.value_or("(none)");
}

}  // namespace
