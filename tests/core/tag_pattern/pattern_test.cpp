// The rename pattern language and the path component sanitiser, as tables.
#include "core/tag_pattern/pattern.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/tag_pattern/sanitize.hpp"
#include "support/process.hpp"

namespace {
namespace tp = kal::core::tag_pattern;

// The order in which the error message lists the fields, which is not alphabetical, unlike the
// names check_pattern answers.
const std::string fields = "artist, albumartist, album, title, year, genre, track, disc, composer, ext";

// Callers pass the name as the parser reports it, trimmed and in lower case: "{ ARTISTE }" is
// reported as "artiste", and "{ÉTÉ}" as "été", so the lowering must handle accents too.
std::string unknown(const std::string& name) {
  return "Champ inconnu : « " + name + " ». Champs disponibles : " + fields;
}
// `text` is what follows the colon in the pattern, and may be empty, as for "{track:}".
std::string complement(const std::string& text) {
  return "Complément invalide : « " + text + " ». Attendu un nombre, par exemple « 02 ».";
}
const std::string empty_braces = "Accolades vides : « {} ».";
const std::string group_without_field = "Groupe optionnel sans champ : il ne disparaîtrait jamais.";

TEST(Pattern, CheckAnswersTheSortedFieldsOrTheMessage) {
  struct Case {
    std::string pattern;
    std::vector<std::string> names;  // when `error` is empty
    std::string error;
  };
  // The complement is checked before the name, so "{artiste:x}" complains about "x". Its range is
  // 0 to 65535; 18446744073709551616 is 2^64, which would pass as 0 if the conversion wrapped. A
  // field runs up to the next closing brace, so "[{artist]}" names the field "artist]". A lone
  // closing brace is plain text, but a lone closing bracket is an error.
  const Case cases[] = {
      {"{albumartist|artist}/{year} - {album}/[{disc}-]{track:02} {title}.{ext}",
       {"album", "albumartist", "artist", "disc", "ext", "title", "track", "year"},
       ""},
      {"", {}, ""},
      {"plain text", {}, ""},
      {"{title}{title}", {"title"}, ""},
      {"{ TITLE }", {"title"}, ""},
      {"{Genre|COMPOSER}", {"composer", "genre"}, ""},
      {"a } b", {}, ""},
      {"{track: 2 }", {"track"}, ""},
      {"{track:+3}", {"track"}, ""},
      {"{track:0}", {"track"}, ""},
      {"{track:65535}", {"track"}, ""},
      {"[[{disc}]]", {"disc"}, ""},
      {"{}", {}, empty_braces},
      {"{   }", {}, empty_braces},
      {"{:02}", {}, empty_braces},
      {"{|title}", {}, empty_braces},
      {"{title|}", {}, empty_braces},
      {"{artiste}", {}, unknown("artiste")},
      {"{ ARTISTE }", {}, unknown("artiste")},
      {"{ÉTÉ}", {}, unknown("été")},
      {"{artiste:x}", {}, complement("x")},
      {"{track:}", {}, complement("")},
      {"{track:-1}", {}, complement("-1")},
      {"{track:2.5}", {}, complement("2.5")},
      {"{track:65536}", {}, complement("65536")},
      {"{track:18446744073709551616}", {}, complement("18446744073709551616")},
      {"{title", {}, "Accolade ouvrante sans fermeture."},
      {"[{title}", {}, "Crochet ouvrant sans fermeture."},
      {"{title}]", {}, "Crochet fermant sans ouverture."},
      {"[abc]", {}, group_without_field},
      {"[]", {}, group_without_field},
      {"[{artist]}", {}, unknown("artist]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto r = tp::check_pattern(c.pattern);
    // An empty `error` marks a pattern that must be accepted, even when it has no fields; the
    // answer is then compared as a whole, so order and duplicates count: "{title}{title}" gives
    // one name.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.names);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Adjacent plain characters must come out as one Literal, and a group as a single token holding
// its own list. A field without a complement carries the width 0.
TEST(Pattern, TokensKeepLiteralsWhole) {
  auto tokens = tp::parse("a{title}bc[ - {disc}]é");
  ASSERT_TRUE(tokens);
  // The size is asserted first because the lines below index the tokens without any check.
  ASSERT_EQ(tokens->size(), 5u);
  EXPECT_EQ(std::get<tp::Literal>((*tokens)[0].kind).text, "a");
  EXPECT_EQ(std::get<tp::Field>((*tokens)[1].kind), (tp::Field{{"title"}, 0}));
  EXPECT_EQ(std::get<tp::Literal>((*tokens)[2].kind).text, "bc");
  EXPECT_EQ(std::get<tp::OptionalGroup>((*tokens)[3].kind).tokens.size(), 2u);
  EXPECT_EQ(std::get<tp::Literal>((*tokens)[4].kind).text, "é");
  EXPECT_TRUE(tp::parse("")->empty());
}

TEST(Pattern, RendersValuesGroupsAndPadding) {
  struct Case {
    std::string pattern;
    tp::Values values;
    std::string out;
    std::vector<std::string> missing;
  };
  // Padding applies to values that read as a whole number, which are then written anew: " 7 ",
  // "+7" and "007" all give "07" at width 2. Longer numbers are not cut, and "3/12" or "A1" pass
  // through untouched. A blank value counts as absent, so the next alternative is tried; when none
  // is left, the whole "albumartist|artist" is reported. A group stays once one of its fields has
  // a value: "1." keeps its dot and track is not reported missing.
  const Case cases[] = {
      {"", {}, "", {}},
      {"{track:2}", {{"track", "7"}}, "07", {}},
      {"{track:2}", {{"track", " 7 "}}, "07", {}},
      {"{track:2}", {{"track", "+7"}}, "07", {}},
      {"{track:2}", {{"track", "12"}}, "12", {}},
      {"{track:2}", {{"track", "007"}}, "07", {}},
      {"{track:2}", {{"track", "123"}}, "123", {}},
      {"{track:2}", {{"track", "3/12"}}, "3/12", {}},
      {"{track:2}", {{"track", "A1"}}, "A1", {}},
      {"{track:0}", {{"track", "7"}}, "7", {}},
      {"{albumartist|artist}", {{"albumartist", ""}, {"artist", "Ana Lima"}}, "Ana Lima", {}},
      {"{albumartist|artist}", {{"albumartist", "  "}}, "", {"albumartist|artist"}},
      {"x[ - {disc}]", {{"disc", "2"}}, "x - 2", {}},
      {"x[ - {disc}]", {{"disc", ""}}, "x", {}},
      {"[{disc}.{track}]", {{"disc", "1"}}, "1.", {}},
      {"[a[{disc}]]", {}, "a", {}},
      {"{title} {year}", {{"title", "T"}}, "T ", {"year"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto tokens = tp::parse(c.pattern);
    ASSERT_TRUE(tokens);
    std::string out;
    std::vector<std::string> missing;
    // Both results come back through parameters, so each row starts with fresh, empty ones.
    tp::render_into(*tokens, c.values, out, missing, false);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(missing, c.missing);
  }
}

TEST(Sanitiser, ComponentsAreSafeAndReadable) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Separators such as "/" and ":" become " - ", then runs of dashes and spaces shrink to one and
  // the ends are trimmed. Reserved device names get an underscore whatever their case or
  // extension, but "com0" and "com10" are not among them. Trimming must also follow the length
  // cut: 254 letters plus ". b" are cut to 255 bytes, which leaves a final dot, and dropping it
  // gives 254.
  const Case cases[] = {
      {"", ""},
      {"?", ""},
      {"*", ""},
      {".", ""},
      {"..", ""},
      {"...", ""},
      {"AC/DC", "AC - DC"},
      {"Titre: Sous-titre", "Titre - Sous-titre"},
      {"a|b", "a - b"},
      {"a\\b", "a - b"},
      {"a\tb\nc\rd", "a b c d"},
      {"a  b", "a b"},
      {"- word -", "word"},
      {"--", ""},
      {"a -- b", "a - b"},
      {" - - ", ""},
      {"a - - b", "a - b"},
      {".hidden", ".hidden"},
      {"Attends...", "Attends"},
      {"Quoi ? \"Oui\" <non> *", "Quoi Oui non"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"nul.", "_nul"},
      {"Com1", "_Com1"},
      {"lpt9.mp3", "_lpt9.mp3"},
      {"console", "console"},
      {"com0", "com0"},
      {"com10", "com10"},
      {"\x7f", "\x7f"},
      {"\xc2\xa0x\xc2\xa0", "x"},
      {std::string(300, 'a'), std::string(255, 'a')},
      {std::string(254, 'a') + ". b", std::string(254, 'a')},
      {std::string(254, 'a') + " b", std::string(254, 'a')},
  };
  for (const Case& c : cases) {
    // Shortened so that the rows of about 300 bytes do not flood the failure output.
    SCOPED_TRACE(c.in.substr(0, 40));
    EXPECT_EQ(tp::component(c.in), c.out);
  }
}

TEST(Sanitiser, CapsAtNameMaxBytesOnACharacterBoundary) {
  std::string e128;
  for (int i = 0; i < 128; ++i) e128 += "é";
  const std::string cut = tp::component(e128);
  // 128 characters of two bytes make 256 bytes. A cut at 255 would split the last one, so the
  // whole character goes.
  EXPECT_EQ(cut, e128.substr(0, 254));  // 127 characters
  std::string e255;
  for (int i = 0; i < 255; ++i) e255 += "é";
  EXPECT_EQ(tp::component(e255).size(), 254u);
  // Three-byte characters: 85 fill 255 bytes exactly.
  std::string euro85;
  // One character more than fits: 86 times 3 is 258 bytes, so the last one is dropped and the
  // limit is met exactly.
  for (int i = 0; i < 86; ++i) euro85 += "€";
  const std::string three = tp::component(euro85);
  EXPECT_EQ(three.size(), 255u);

  // Both results can be created on disk.
  kal::test::TempDir dir;
  for (const std::string& name : {cut, three}) {
    const auto path = dir.path() / name;
    // O_EXCL makes the call fail if the name already exists, so success shows that this very name
    // was created, not an older file opened.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    EXPECT_GE(fd, 0) << name.size();
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
