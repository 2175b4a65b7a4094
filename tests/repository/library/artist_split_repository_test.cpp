// The composer reads and the artist-split rules on a migrated database
// seeded by the catalogue generator.
#include "repository/library/artist_split_repository.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "helper/string/normalize.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "repository/library/composer_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace db = kal::platform::db;
using kal::repository::library::ArtistRelinkRow;
using kal::repository::library::ArtistSplitRepository;
using kal::repository::library::ArtistSplitRule;
using kal::repository::library::ComposerRepository;
using kal::test::exec;
using kal::test::text_of;

// Puts quotes around the text for an SQL literal without altering it; a value with a single quote
// of its own does not fit.
std::string q(const std::string& text) {
  return "'" + text + "'";
}

// Each test starts on a fresh migrated database and calls seed if it needs a catalogue. The rules
// test works without one, so its row counts cover just what it wrote.
class ArtistSplitRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db"); }
  // Closing comes before destruction; dir_ outlives pool_ because it is declared ahead of it.
  void TearDown() override { pool_->close(); }

  kal::test::Catalogue seed(int libraries = 1, int tracks = 60) {
    kal::test::CatalogueSpec spec;
    spec.libraries = libraries;
    spec.tracks_per_library = tracks;
    spec.albums_per_library = 6;
    spec.artists = 8;
    return kal::test::generate_catalogue(*pool_, spec);
  }
  // Keyed by the stored name, not by name_key. After a replacement the rule is therefore found
  // under the spelling written last.
  std::map<std::string, ArtistSplitRule> rules() {
    std::map<std::string, ArtistSplitRule> out;
    const auto all = ArtistSplitRepository::find_all(*pool_).value();
    for (const auto& r : all) out[r.name] = r;
    return out;
  }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(ArtistSplitRepositoryTest, ComposerRowsLeaveOutMissingAndBlankTags) {
  const auto cat = seed(2, 40);
  const auto& tracks = cat.libraries[0].tracks;
  // {composer JSON value, listed?}; json_set keeps the rest of the tags.
  const std::pair<const char*, bool> tags[] = {
      {"NULL", false}, {"json('null')", false},      {"'   '", false},
      {"''", false},   {"'  Ravel ; Satie '", true}, {"'Debussy'", true},
      {"'\t'", true},  // TRIM removes spaces only
  };
  std::map<std::string, std::string> expected;  // track id → tag
  // The seven values are handed out in turn, so with 40 tracks each one is used at least five
  // times.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& [value, listed] = tags[i % std::size(tags)];
    exec(*pool_, std::string("UPDATE library_tracks SET tags = json_set(tags, '$.composer', ") + value +
                     ") WHERE id = " + q(tracks[i].id));
    // json_set with an SQL null writes a JSON null into the tags. Removing the key afterwards
    // makes this the case of a missing tag, while json('null') remains the case of a present null.
    if (std::string(value) == "NULL")
      exec(*pool_,
           "UPDATE library_tracks SET tags = json_remove(tags, '$.composer') WHERE id = " + q(tracks[i].id));
    // Read back from the database instead of copied from the table above, whose values are SQL
    // expressions with quotes.
    if (listed)
      expected[tracks[i].id] = text_of(*pool_,
                                       "SELECT json_extract(tags, '$.composer') FROM "
                                       "library_tracks WHERE id = " +
                                           q(tracks[i].id));
  }
  // The tags were written by hand: the composer kept on each row follows them.
  ASSERT_TRUE(kal::repository::library::LibraryTrackRepository::refresh_list_keys_of_library(*pool_,
                                                                                            cat.libraries[0].id));
  const auto rows = ComposerRepository::rows(*pool_, cat.libraries[0].id).value();
  std::map<std::string, std::string> got;
  for (const auto& r : rows) {
    got[r.track_id] = r.composer;
    EXPECT_TRUE(r.album_id) << r.track_id;
    // Has to stop the test when empty, because the next line dereferences it.
    ASSERT_TRUE(r.duration);
    EXPECT_GT(*r.duration, 0.0);
  }
  // Comparing whole maps catches both a track that is missing and one that should have been left
  // out.
  EXPECT_EQ(got, expected);
  EXPECT_NE(
      std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.composer == "  Ravel ; Satie "; }),
      rows.end())
      << "the tag comes back untrimmed";
  // An unknown library gives an empty list, not an error.
  EXPECT_TRUE(ComposerRepository::rows(*pool_, 999).value().empty());
}

TEST_F(ArtistSplitRepositoryTest, ComposerImagesIncludeEmptySearches) {
  exec(*pool_,
       "INSERT INTO composer_images (name_key, image_url) VALUES ('ravel', '/p/ravel.jpg'), ('satie', '')");
  // Both rows come back, also the one with the empty address. Sorting first keeps the comparison
  // free of the order the query returns.
  auto images = ComposerRepository::images(*pool_).value();
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images,
            (std::vector<std::pair<std::string, std::string>>{{"ravel", "/p/ravel.jpg"}, {"satie", ""}}));
}

// {name, decision, parts, stored key, stored name, stored parts}
struct UpsertCase {
  const char* name;
  const char* decision;
  std::vector<std::string> parts;
  // The key under which the rule is stored: the name trimmed and in lower case, accents kept.
  const char* key;
  const char* stored_name;
  const char* stored_parts;  // "NULL" for null
};

// The order of the rows matters, as the second must meet the first one's key. The first name ends
// in a no-break space, which is trimmed like ordinary spaces, and a rule without parts stores
// null, not "[]".
const UpsertCase upsert_cases[] = {
    {"  ALPHA & BETA \u00a0",
     "split",
     {"Alpha", "Beta"},
     "alpha & beta",
     "ALPHA & BETA",
     R"(["Alpha","Beta"])"},
    {"Alpha & Beta", "whole", {}, "alpha & beta", "Alpha & Beta", "NULL"},  // same key: replaced in place
    {"ÉMILE & ÇA", "unknown", {"Émile", "Ça \"x\""}, "émile & ça", "ÉMILE & ÇA", R"(["Émile","Ça \"x\""])"},
};

TEST_F(ArtistSplitRepositoryTest, UpsertReplacesTheRuleOfAKey) {
  // The run has to exist before a rule can be expected to name it; the upserts below pass 7.
  exec(*pool_, "INSERT INTO artist_check_runs (id) VALUES (7)");
  for (const UpsertCase& c : upsert_cases) {
    // Backdates the rules of earlier rounds. CURRENT_TIMESTAMP counts in seconds, so a replacement
    // within the same second would otherwise not show in updated_at.
    exec(*pool_, "UPDATE artist_split_rules SET updated_at = '2000-01-01 00:00:00'");
    ASSERT_TRUE(ArtistSplitRepository::upsert(*pool_, c.name, c.decision, c.parts, "user", 7));
    const std::string where = " FROM artist_split_rules WHERE name_key = " + q(c.key);
    EXPECT_EQ(text_of(*pool_, "SELECT name" + where), c.stored_name);
    EXPECT_EQ(text_of(*pool_, "SELECT decision" + where), c.decision);
    EXPECT_EQ(text_of(*pool_, "SELECT parts" + where), c.stored_parts);
    EXPECT_EQ(text_of(*pool_, "SELECT run_id" + where), "7");
    EXPECT_NE(text_of(*pool_, "SELECT updated_at" + where), "2000-01-01 00:00:00");
  }
  // Three upserts, two keys: the two spellings of "alpha & beta" share one row.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM artist_split_rules"), "2");
  // Replaces a rule that names run 7 with one that names none, to show that the run id is cleared
  // and not kept from the old row.
  ASSERT_TRUE(ArtistSplitRepository::upsert(*pool_, "alpha & beta", "split", {"A", "B"}, "musicbrainz",
                                            std::nullopt));
  const auto all = rules();
  ASSERT_EQ(all.size(), 2u);
  // Found under the lower-case spelling, since the last upsert replaced the name as well as the
  // decision.
  const ArtistSplitRule& r = all.at("alpha & beta");
  EXPECT_EQ(r.decision, "split");
  EXPECT_EQ(r.source, "musicbrainz");
  EXPECT_EQ(r.run_id, std::nullopt);
  EXPECT_EQ(r.parts_list(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.updated_at.size(), 19u) << r.updated_at;  // CURRENT_TIMESTAMP text
  EXPECT_EQ(all.at("ÉMILE & ÇA").parts_list(), (std::vector<std::string>{"Émile", "Ça \"x\""}));
  exec(*pool_, "DELETE FROM artist_check_runs");
  // The other rule still named run 7 up to here; once the runs are deleted, no rule refers to one.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM artist_split_rules WHERE run_id IS NOT NULL"), "0");
}

// {stored parts, list}
struct PartsCase {
  std::optional<std::string> parts;
  std::vector<std::string> list;
};

const PartsCase parts_cases[] = {
    {std::nullopt, {}},
    {"", {}},
    {"[]", {}},
    {R"(["A","B"])", {"A", "B"}},
    {R"([ "A" , "é\u00e9" ])", {"A", "éé"}},
    {R"(["A",1])", {}},
    {R"(["A"] x)", {}},  // trailing text
    {R"({"a":"b"})", {}},
    {R"("A")", {}},
    {"[\"A\"", {}},
};

// parts_list works on the rule's own field, so this test needs no database and no fixture.
TEST(ArtistSplitRule, PartsListReadsOnlyAWholeJsonArrayOfStrings) {
  for (const PartsCase& c : parts_cases) {
    ArtistSplitRule rule;
    rule.parts = c.parts;
    EXPECT_EQ(rule.parts_list(), c.list) << c.parts.value_or("(none)");
  }
}

TEST_F(ArtistSplitRepositoryTest, KnownNamesAndPhotosReadTheArtists) {
  const auto cat = seed();
  auto names = ArtistSplitRepository::known_names(*pool_).value();
  std::set<std::string> want;
  for (const auto& name : cat.artist_names) want.insert(kal::helper::string::normalize_name(name));
  // The compilation artist is a row of artists too but is not in the catalogue's own list of
  // names.
  want.insert("various artists");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);
  // The set above hides repeated names; the equal size shows that none was returned twice.
  EXPECT_EQ(names.size(), want.size());

  // Two statements in one call: a picture for the first artist and an empty address for the
  // second, who must be missing from the result below.
  exec(*pool_, "UPDATE artists SET image_url = '/p/' || name_normalized || '.jpg' WHERE id = " +
                   q(cat.artist_ids[0]) +
                   "; UPDATE artists SET image_url = '' WHERE id = " + q(cat.artist_ids[1]));
  const auto photos = ArtistSplitRepository::photos(*pool_).value();
  const std::string key = kal::helper::string::normalize_name(cat.artist_names[0]);
  EXPECT_EQ(photos, (std::vector<std::pair<std::string, std::string>>{{key, "/p/" + key + ".jpg"}}));
}

// The first four tracks get prepared credits and the rest keep the generator's. The credit is
// trimmed, folded in case and searched for as part of the cache artist, so one name is found
// inside a longer credit.
TEST_F(ArtistSplitRepositoryTest, TracksMentioningMatchesInFullUnicodeCaseAndSkipsRemotePaths) {
  const auto cat = seed(1, 60);
  const std::string lib = std::to_string(cat.libraries[0].id);
  const auto& tracks = cat.libraries[0].tracks;
  // Credits with capitals outside ASCII, a remote path, a track without cache artist.
  exec(*pool_, "UPDATE library_cache SET artist = 'ÉMILE Ça & Ørjan' WHERE id = " +
                   std::to_string(tracks[0].cache_id));
  // The same credit as track 0 in other capitals, so it would match on the text; the path alone
  // keeps it out.
  exec(*pool_, "UPDATE library_cache SET artist = 'émile ça & ørjan', path = 'remote://1/x' WHERE id = " +
                   std::to_string(tracks[1].cache_id));
  exec(*pool_,
       "UPDATE library_cache SET artist = 'Émile ça' WHERE id = " + std::to_string(tracks[2].cache_id));
  exec(*pool_, "UPDATE library_cache SET artist = NULL WHERE id = " + std::to_string(tracks[3].cache_id));

  // {credit, ids of the tracks found among the first four}
  const std::pair<const char*, std::set<std::string>> cases[] = {
      {"  émile ÇA ", {tracks[0].id, tracks[2].id}},
      {"ØRJAN", {tracks[0].id}},
      {"emile", {}},  // accents are letters of their own
  };
  // The search covers all tracks, so the exact sets also require that no generated credit contains
  // these names.
  for (const auto& [credit, want] : cases) {
    std::set<std::string> got;
    const auto rows = ArtistSplitRepository::tracks_mentioning(*pool_, credit).value();
    for (const ArtistRelinkRow& row : rows) got.insert(row.id);
    EXPECT_EQ(got, want) << credit;
  }

  const auto hit = ArtistSplitRepository::tracks_mentioning(*pool_, "ørjan").value();
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_EQ(hit[0].library_id, cat.libraries[0].id);
  // artist_id is the track's main artist, while artist below is the text of the cache row. The
  // update changed the text alone, so the two need not agree.
  EXPECT_EQ(hit[0].artist_id, tracks[0].artist_id);
  EXPECT_EQ(hit[0].artist, "ÉMILE Ça & Ørjan");
  EXPECT_EQ(hit[0].path, tracks[0].path);
  ASSERT_TRUE(hit[0].tags);
  // The tags arrive as the stored JSON text, an object and not yet parsed.
  EXPECT_EQ(hit[0].tags->front(), '{');

  // A blank credit: every local track with a cache artist.
  EXPECT_EQ(ArtistSplitRepository::tracks_mentioning(*pool_, " \t").value().size(), tracks.size() - 2);
  // A credit of the generator, in capitals.
  const std::string name = cat.artist_names[0];
  std::size_t mentions = 0;
  // Starts at 4 because the first four credits were overwritten above. The name is searched for as
  // part of the credit, the way the repository does it, so joint credits count as well.
  for (std::size_t i = 4; i < tracks.size(); ++i)
    if (text_of(*pool_, "SELECT artist FROM library_cache WHERE id = " + std::to_string(tracks[i].cache_id))
            .find(name) != std::string::npos)
      ++mentions;
  std::string upper = text_of(*pool_, "SELECT upper(" + q(name) + ")");
  EXPECT_EQ(ArtistSplitRepository::tracks_mentioning(*pool_, upper).value().size(), mentions) << upper;

  // Several credits at once: each track once, found by any of them; blanks find nothing.
  std::set<std::string> any;
  const auto found =
      ArtistSplitRepository::tracks_mentioning_any(*pool_, {"ØRJAN", "  émile ÇA ", " ", upper}).value();
  // insert reports false for an id already present, which fails the test on a repeated row. Track
  // 0 is the one at risk, as it matches both "ØRJAN" and "émile ÇA".
  for (const ArtistRelinkRow& row : found) EXPECT_TRUE(any.insert(row.id).second) << row.id;
  std::set<std::string> union_of;
  // The blank credit is left out here on purpose: searched alone it would return nearly all
  // tracks, while in the list above it adds nothing.
  for (const std::string& credit : {std::string("ØRJAN"), std::string("  émile ÇA "), upper}) {
    const auto rows = ArtistSplitRepository::tracks_mentioning(*pool_, credit).value();
    for (const ArtistRelinkRow& row : rows) union_of.insert(row.id);
  }
  EXPECT_EQ(any, union_of);
  // A list of blanks finds nothing, the opposite of a single blank credit. Code that switches
  // between the two calls has to mind this.
  EXPECT_TRUE(ArtistSplitRepository::tracks_mentioning_any(*pool_, std::vector<std::string>{" \t", ""})
                  .value()
                  .empty());
}

}  // namespace KAL_UNITY_ID
}  // namespace
