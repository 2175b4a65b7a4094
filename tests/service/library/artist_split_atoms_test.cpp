// Credit splitting: the separator scanner, the regroupings of its atoms,
// resolve with rule maps (and with the cache reloaded from a database), the
// "ARTISTS" tag of stored tracks and of real files, the rule view.
#include <gtest/gtest.h>

#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "service/library/artist_split/atoms.hpp"
#include "service/library/artist_split/file_tag.hpp"
#include "service/library/artist_split/resolve.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "service/library/artist_split/rule_view.hpp"
#include "support/audio_fixtures.hpp"
#include "support/process.hpp"

namespace {

namespace artist_split = kal::service::library::artist_split;
using artist_split::Composition;
using artist_split::RuleMap;
using kal::repository::library::ArtistRelinkRow;
using kal::repository::library::ArtistSplitRepository;
using kal::repository::library::ArtistSplitRule;
using Names = std::vector<std::string>;

// {credit, atoms, separators}
struct AtomsCase {
  // In these cases there is one separator fewer than atoms: separators[i] stands between atoms[i]
  // and atoms[i + 1].
  std::string credit;
  Names atoms;
  Names separators;
};

// Comma and slash cut without spaces around them, while &, +, x, and, et need a space on both
// sides and match in any case. Atoms are trimmed; separators keep their spelling and at most the
// space that belongs to them. If a cut would leave a blank piece, the credit stays in one piece:
// "Alpha & Beta, " is not cut at the & either. An empty credit gives one empty atom, not none.
const AtomsCase atoms_cases[] = {
    {"Alpha & Beta", {"Alpha", "Beta"}, {" & "}},
    {"Alpha, Beta & Gamma", {"Alpha", "Beta", "Gamma"}, {", ", " & "}},
    {"Alpha/Beta/Gamma", {"Alpha", "Beta", "Gamma"}, {"/", "/"}},
    {"Alpha,Beta", {"Alpha", "Beta"}, {","}},
    {"Alpha ,Beta", {"Alpha", "Beta"}, {","}},
    {"Alpha , Beta", {"Alpha", "Beta"}, {", "}},
    {"Alpha AND Beta", {"Alpha", "Beta"}, {" AND "}},
    {"Alpha X Beta", {"Alpha", "Beta"}, {" X "}},
    {"Alpha Et Beta", {"Alpha", "Beta"}, {" Et "}},
    {"Alpha + Beta", {"Alpha", "Beta"}, {" + "}},
    {"Alpha and Beta et Gamma x Delta", {"Alpha", "Beta", "Gamma", "Delta"}, {" and ", " et ", " x "}},
    {"Alpha+Beta", {"Alpha+Beta"}, {}},
    {"Alpha andBeta", {"Alpha andBeta"}, {}},
    {"Alpha x", {"Alpha x"}, {}},
    {"Alpha; Beta", {"Alpha; Beta"}, {}},
    {"Alpha & ", {"Alpha &"}, {}},
    {"Alpha & Beta, ", {"Alpha & Beta,"}, {}},
    {", Alpha", {", Alpha"}, {}},
    {"Alpha, , Beta", {"Alpha", ", Beta"}, {", "}},
    {"Alpha &   & Beta", {"Alpha &   & Beta"}, {}},     // only white space between two separators
    {"Alpha &  & Beta", {"Alpha", "& Beta"}, {" & "}},  // the second begins where the first ended
    {"", {""}, {}},
    {" \u00a0 ", {""}, {}},
    {"  Émile\u2003&\u2003Zoé  ", {"Émile\u2003&\u2003Zoé"}, {}},  // only ASCII spaces belong to a separator
    {"Émile & Zoé", {"Émile", "Zoé"}, {" & "}},
};

TEST(ArtistAtoms, CutAtTheAmbiguousSeparatorsAsWritten) {
  for (const AtomsCase& c : atoms_cases) {
    const artist_split::Atoms got = artist_split::atoms(c.credit);
    EXPECT_EQ(got.atoms, c.atoms) << c.credit;
    EXPECT_EQ(got.separators, c.separators) << c.credit;
    // A credit is doubtful exactly when it has more than one atom.
    EXPECT_EQ(artist_split::doubtful(c.credit), c.atoms.size() > 1) << c.credit;
  }
}

// A group is a pair of first and last atom index, both included. Each of the n - 1 gaps is either
// cut or not, and the uncut credit is left out, which gives 2^(n-1) - 1 regroupings: 3 for three
// atoms, 7 for four, 31 for six. Zero or one atom leaves nothing to regroup.
TEST(ArtistAtoms, CompositionsFewestGroupsFirstInMaskOrder) {
  using C = Composition;
  EXPECT_TRUE(artist_split::compositions(0).empty());
  EXPECT_TRUE(artist_split::compositions(1).empty());
  EXPECT_EQ(artist_split::compositions(2), (std::vector<C>{{{0, 0}, {1, 1}}}));
  EXPECT_EQ(artist_split::compositions(3),
            (std::vector<C>{{{0, 0}, {1, 2}}, {{0, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}}));
  EXPECT_EQ(artist_split::compositions(4), (std::vector<C>{
                                               {{0, 0}, {1, 3}},
                                               {{0, 1}, {2, 3}},
                                               {{0, 2}, {3, 3}},
                                               {{0, 0}, {1, 1}, {2, 3}},
                                               {{0, 0}, {1, 2}, {3, 3}},
                                               {{0, 1}, {2, 2}, {3, 3}},
                                               {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
                                           }));
  EXPECT_EQ(artist_split::compositions(6).size(), 31u);
}

TEST(ArtistAtoms, GroupNamesJoinAtomsWithTheirOwnSeparators) {
  const auto a = artist_split::atoms("Alpha, Beta & Gamma");
  const auto all = artist_split::compositions(a.atoms.size());
  // The group {1, 2} is rebuilt with separators[1], the one that stood between its two atoms, so
  // the name reads as in the credit.
  EXPECT_EQ(artist_split::group_names(all[0], a.atoms, a.separators), (Names{"Alpha", "Beta & Gamma"}));
  EXPECT_EQ(artist_split::group_names(all[1], a.atoms, a.separators), (Names{"Alpha, Beta", "Gamma"}));
  EXPECT_EQ(artist_split::group_names(all[2], a.atoms, a.separators), (Names{"Alpha", "Beta", "Gamma"}));
  const auto b = artist_split::atoms("Alpha AND Beta");
  // A group over all atoms gives back the credit itself. compositions() leaves this one out, so it
  // is written by hand.
  EXPECT_EQ(artist_split::group_names({{0, 1}}, b.atoms, b.separators), (Names{"Alpha AND Beta"}));
}

// Keys are the lower-case credit. A list of several names splits it; a single name keeps it whole
// and also sets the spelling, so "SIMON & GARFUNKEL" comes out as "Simon & Garfunkel".
const RuleMap rules = {
    {"alpha & beta", {"Alpha", "Beta"}},           // split, stored as 'ALPHA & BETA'
    {"simon & garfunkel", {"Simon & Garfunkel"}},  // whole
    {"a", {"B", "C"}},                             // split
    {"b", {"Bee"}},                                // whole: never applied to a replacement
    {"guest", {"Guest One", "Guest Two"}},
};

// {credit, tag artists, artists}
struct ResolveCase {
  std::string credit;
  Names tags;
  Names artists;
};

// Sure separators are cut first, then each piece is looked up in the rules once. "Beta feat. Alpha
// & Beta" gives Beta and "Alpha & Beta"; the rule turns the second into Alpha and Beta, and the
// repeated Beta is dropped. "A" becomes B and C, and B is not looked up again. Two or more tag
// values replace the credit altogether. The credit with a NUL needs its length, 5 + 1 + 5 = 11, or
// the string would end at the NUL.
const ResolveCase resolve_cases[] = {
    {"Alpha & Beta", {}, {"Alpha", "Beta"}},
    {"ALPHA & BETA", {}, {"Alpha", "Beta"}},
    {"Simon & Garfunkel", {}, {"Simon & Garfunkel"}},
    {"SIMON & GARFUNKEL", {}, {"Simon & Garfunkel"}},
    {"Gamma & Delta", {}, {"Gamma & Delta"}},  // doubtful, no rule: kept whole
    {"Gamma, Delta", {}, {"Gamma, Delta"}},    // one-word pieces are no comma list
    {"Gamma Ray, Delta Dawn", {}, {"Gamma Ray", "Delta Dawn"}},
    {"Gamma Ray, Delta & Co", {}, {"Gamma Ray, Delta & Co"}},
    {"Gamma/Delta", {}, {"Gamma/Delta"}},
    {"Gamma / Delta", {}, {"Gamma", "Delta"}},
    {"Gamma;Delta; gamma", {}, {"Gamma", "Delta"}},
    {std::string("Gamma\0Delta", 11), {}, {"Gamma", "Delta"}},
    {"Gamma feat. Delta", {}, {"Gamma", "Delta"}},
    {"Gamma Feat Delta", {}, {"Gamma", "Delta"}},
    {"Gamma ft. Delta", {}, {"Gamma", "Delta"}},
    {"Gamma FT Delta", {}, {"Gamma", "Delta"}},
    {"Gamma featuring Delta", {}, {"Gamma", "Delta"}},
    {"Gamma vs. Delta", {}, {"Gamma", "Delta"}},
    {"Gamma VS Delta", {}, {"Gamma", "Delta"}},
    {"Gamma feat.Delta", {}, {"Gamma feat.Delta"}},
    {"Alpha & Beta feat. Guest", {}, {"Alpha", "Beta", "Guest One", "Guest Two"}},
    {"A", {}, {"B", "C"}},
    {"Beta feat. Alpha & Beta", {}, {"Beta", "Alpha"}},
    {"", {}, {}},
    {"   ", {}, {}},
    {"Alpha & Beta", {"Solo"}, {"Alpha", "Beta"}},  // a single tag value is not used
    {"whatever", {"Alpha", "alpha ", "Beta"}, {"Alpha", "Beta"}},
    {"Alpha & Beta", {"A", "Zed"}, {"A", "Zed"}},  // tag artists: no rules
};

TEST(ArtistResolve, CreditsThroughSplitArtistsAndRules) {
  for (const ResolveCase& c : resolve_cases)
    EXPECT_EQ(artist_split::resolve(c.credit, c.tags, rules), c.artists) << c.credit;
}

// {stored tags, ARTISTS values}
struct TagCase {
  std::optional<std::string> tags;
  Names values;
};

// Values are handed on raw, neither trimmed nor split, and the key must be ARTISTS in capitals. A
// single malformed entry voids the whole list: a valid "A" before a pair holding a number, a third
// element or a bare string is lost with it.
const TagCase tag_cases[] = {
    {std::nullopt, {}},
    {"", {}},
    {"not json", {}},
    {"[]", {}},
    {R"({"title": "x"})", {}},
    {R"({"custom_tags": {}})", {}},
    {R"({"custom_tags": []})", {}},
    {R"({"custom_tags": [["ARTISTS", " A "], ["Mood", "x"], ["ARTISTS", "B; C"]]})", {" A ", "B; C"}},
    {R"({"custom_tags": [["Artists", "A"], ["artists", "B"]]})", {}},
    {R"({"custom_tags": [["ARTISTS", "A"], ["ARTISTS", "B", "C"]]})", {}},
    {R"({"custom_tags": [["ARTISTS", "A"], ["ARTISTS", 2]]})", {}},
    {R"({"custom_tags": [["ARTISTS", "A"], "ARTISTS"]})", {}},
};

TEST(ArtistResolve, TagOfRowReadsOnlyWellFormedArtistsPairs) {
  for (const TagCase& c : tag_cases) {
    ArtistRelinkRow row;
    row.tags = c.tags;
    EXPECT_EQ(artist_split::tag_of_row(row), c.values) << c.tags.value_or("(none)");
  }
}

TEST(ArtistResolve, RuleViewKeepsNameReadablePartsAndSource) {
  ArtistSplitRule rule{"Alpha & Beta", "split", R"(["Alpha","Beta"])",
                       "musicbrainz",  3,       "2026-01-01 00:00:00"};
  // ordered_json keeps the keys in insertion order, so the dumps below also fix the order of the
  // fields. The decision, the number and the date of the rule do not appear.
  nlohmann::ordered_json json = artist_split::view(rule);
  EXPECT_EQ(json.dump(), R"({"name":"Alpha & Beta","parts":["Alpha","Beta"],"source":"musicbrainz"})");
  // Valid JSON whose elements are not strings counts as unreadable and gives an empty list instead
  // of an error; missing parts end the same way.
  rule.parts = "[1]";
  json = artist_split::view(rule);
  EXPECT_EQ(json.dump(), R"({"name":"Alpha & Beta","parts":[],"source":"musicbrainz"})");
  rule.parts.reset();
  EXPECT_TRUE(artist_split::view(rule).parts.empty());
}

TEST(ArtistResolve, FileTagReadsTheFilesArtistsValues) {
  kal::test::AudioFixture f;
  f.sox = true;
  f.extension = "flac";
  f.codec_args = {"-b", "16"};
  f.seconds = 0.2;
  f.tag_mode = "vorbis";
  // The two ARTISTS fields are kept apart by another field, so both must be gathered, in file
  // order. The ARTIST credit must not get mixed in.
  f.tag_spec = R"({"fields": [["ARTIST", "Alpha & Beta"], ["ARTISTS", "Alpha"], ["Mood", "calm"],
      ["ARTISTS", "Beta"]]})";
  std::string error;
  const auto file = kal::test::make_audio_fixture(f, &error);
  ASSERT_FALSE(file.empty()) << error;
  EXPECT_EQ(artist_split::tag_of_file(file.string()), (Names{"Alpha", "Beta"}));
  // A file that cannot be opened gives an empty list, just like a file without the tag, so callers
  // cannot tell the two apart.
  EXPECT_TRUE(artist_split::tag_of_file((file.parent_path() / "missing.flac").string()).empty());
}

TEST(ArtistResolve, ReloadedRulesReachResolveThroughSnapshots) {
  kal::test::TempDir dir;
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  const auto upsert = [&](const char* name, const char* decision, Names parts) {
    ASSERT_TRUE(ArtistSplitRepository::upsert(*pool, name, decision, parts, "user", std::nullopt));
  };
  upsert("ALPHA & BETA", "split", {"Alpha", "Beta"});
  // A "whole" rule is stored without parts; its own name serves as the single replacement.
  upsert("Simon & Garfunkel", "whole", {});
  // An "unknown" decision yields no rule even though parts are stored, so the credit stays whole
  // until the decision changes.
  upsert("Gamma & Delta", "unknown", {"Gamma", "Delta"});
  // Stored rules reach resolve only through this reload; an upsert alone changes nothing for
  // callers of rules().
  artist_split::reload_rules(*pool);
  const auto before = artist_split::rules();
  EXPECT_EQ(artist_split::resolve("alpha & beta", {}, *before), (Names{"Alpha", "Beta"}));
  EXPECT_EQ(artist_split::resolve("SIMON & GARFUNKEL", {}, *before), (Names{"Simon & Garfunkel"}));
  EXPECT_EQ(artist_split::resolve("Gamma & Delta", {}, *before), (Names{"Gamma & Delta"}));

  upsert("Gamma & Delta", "split", {"Gamma", "Delta"});
  // The name differs from the stored "ALPHA & BETA" only by case and replaces that rule, spelling
  // included: the lower-case credit then resolves to "Alpha & Beta".
  upsert("Alpha & Beta", "whole", {});
  artist_split::reload_rules(*pool);
  // The reload puts a new map in place instead of changing the old one, so a caller can hold one
  // snapshot through a long run and get consistent answers.
  const auto after = artist_split::rules();
  EXPECT_EQ(artist_split::resolve("Gamma & Delta", {}, *after), (Names{"Gamma", "Delta"}));
  EXPECT_EQ(artist_split::resolve("alpha & beta", {}, *after), (Names{"Alpha & Beta"}));
  // The earlier snapshot answers as before.
  EXPECT_EQ(artist_split::resolve("alpha & beta", {}, *before), (Names{"Alpha", "Beta"}));
  pool->close();
}

}  // namespace
