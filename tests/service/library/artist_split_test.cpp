// The rule cache, the portrait map and the composer helpers, on a migrated
// database seeded by the catalogue generator.
#include <gtest/gtest.h>

#include "helper/string/normalize.hpp"
#include "migrations/migrations_support.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "service/library/artist_split/photos.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "service/library/composer/composer.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace artist_split = kal::service::library::artist_split;
namespace composer = kal::service::library::composer;
using artist_split::RuleMap;
using kal::repository::library::ArtistSplitRepository;
using kal::test::exec;

// Gives each test its own temporary directory and a freshly migrated database. The rule cache is
// not reset here: it belongs to the process, so what one test loads is still there for the next
// one run in the same process.
class ArtistSplitServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db"); }
  // Tests that provoke failed reads have already closed the pool themselves, hence the check.
  void TearDown() override {
    if (!pool_->is_closed()) pool_->close();
  }
  // Goes through the repository, which derives the key from the name. A failed ASSERT_TRUE leaves
  // only this helper; the calling test goes on.
  void rule(const char* name, const char* decision, std::vector<std::string> parts) {
    ASSERT_TRUE(ArtistSplitRepository::upsert(*pool_, name, decision, parts, "user", std::nullopt));
  }

  // Declared before the pool, so destroyed after it: the fixture lets go of the database before
  // its directory goes.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

// Declared first: the cache is process-wide and nothing has loaded it yet.
TEST_F(ArtistSplitServiceTest, TheCacheIsEmptyUntilTheFirstReload) {
  // Both pointers are held at once; were the first map freed early, the second could reuse its
  // address and the comparison below would mean nothing.
  const auto a = artist_split::rules(), b = artist_split::rules();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->empty());
  EXPECT_NE(a.get(), b.get()) << "a new empty map each time";
}

TEST_F(ArtistSplitServiceTest, ReloadKeepsWholeAndUsableSplitRules) {
  // The key is trimmed and lowercased, while the parts keep their stored spelling.
  rule("  Alpha & Beta ", "split", {"Alpha", "Beta"});
  rule("SIMON & GARFUNKEL", "whole", {});
  // Parts stored with a "whole" rule are ignored: the entry holds the credit's own name.
  rule("Ébène / Ivoire", "whole", {"ignored"});
  rule("Maybe, Perhaps", "unknown", {"Maybe", "Perhaps"});
  // A split into fewer than two parts is no split, so the rule is left out.
  rule("One Part", "split", {"Only"});
  rule("Other", "Split", {"A", "B"});  // decisions compare exactly
  // Written as raw SQL because the repository takes only strings as parts. The number in the array
  // drops this row alone; the other rows still load.
  exec(*pool_,
       "INSERT INTO artist_split_rules (name_key, name, decision, parts, source) "
       "VALUES ('broken', 'Broken', 'split', '[\"A\", 2]', 'user')");
  artist_split::reload_rules(*pool_);
  const auto snapshot = artist_split::rules();
  // Three of the seven rows remain.
  const RuleMap want = {
      {"alpha & beta", {"Alpha", "Beta"}},
      {"simon & garfunkel", {"SIMON & GARFUNKEL"}},
      {"ébène / ivoire", {"Ébène / Ivoire"}},
  };
  EXPECT_EQ(*snapshot, want);
  EXPECT_EQ(artist_split::rules().get(), snapshot.get()) << "a snapshot shares the cached map";

  // A reload replaces the map; snapshots taken before keep the old rules.
  rule("alpha & beta", "whole", {});
  artist_split::reload_rules(*pool_);
  EXPECT_EQ(*snapshot, want);
  // The same key overwrote the first rule, its name included, hence the lowercase spelling.
  EXPECT_EQ(artist_split::rules()->at("alpha & beta"), (std::vector<std::string>{"alpha & beta"}));

  // A failed read installs an empty map.
  pool_->close();
  // The closed pool must neither throw nor leave the previous rules in place.
  artist_split::reload_rules(*pool_);
  EXPECT_TRUE(artist_split::rules()->empty());
  EXPECT_EQ(snapshot->size(), 3u);
}

// Passed to split directly, so these cases do not depend on the process-wide cache. Keys are in
// normalised form.
const RuleMap composer_rules = {
    {"a / b", {"A / B"}},                    // whole
    {"surname, given", {"Surname, Given"}},  // whole
    {"x; y", {"X", "unknown", "X"}},         // stored names as they are
    {"various", {"Someone"}},                // a placeholder's rule has no effect
};

// {tag, composers}
struct SplitCase {
  std::string tag;
  std::vector<std::string> names;
};

// The whole tag is looked at before any cut: "n/a" is a placeholder and gives nothing, whereas "N
// / A" is not one and is cut into N and A. A rule's names come back untouched, so " x; Y " finds
// the key "x; y" and keeps its "unknown" and its second X. Without a rule, placeholders, blanks
// and repeats are dropped and the first spelling stays. Repeats are compared without case or
// accents ("Élan, Elan" gives one name), although rule keys keep their accents. The tag with a NUL
// needs its explicit length, or the string would end at "A".
const SplitCase split_cases[] = {
    {"", {}},
    {"   ", {}},
    {"Unknown", {}},
    {" VARIOUS ARTISTS ", {}},
    {"?", {}},
    {"INCONNU", {}},
    {"Various", {}},
    {"A; unknown; B", {"A", "B"}},
    {"A,,B", {"A", "B"}},
    {std::string("A\0B", 3), {"A", "B"}},
    {"A/B/a", {"A", "B"}},
    {"Élan, Elan", {"Élan"}},
    {"Surname, Given", {"Surname, Given"}},
    {"Other, Given", {"Other", "Given"}},
    {"A / B", {"A / B"}},
    {" x; Y ", {"X", "unknown", "X"}},
    {"Unknown composer.", {"Unknown composer."}},
    {"N / A", {"N", "A"}},
    {"n/a", {}},
    {"Ravel;", {"Ravel"}},
    {"  Maurice Ravel  ", {"Maurice Ravel"}},
    {"Ravel; ?; -; Satie", {"Ravel", "Satie"}},
    {"ÉRIK SATIE; érik satie", {"ÉRIK SATIE"}},
};

TEST(ComposerSplit, CutsTagsAtSeparatorsUnlessARuleOrAPlaceholderDecides) {
  for (const SplitCase& c : split_cases) EXPECT_EQ(composer::split(c.tag, composer_rules), c.names) << c.tag;
  // Pins the size of the list: adding or removing a placeholder means changing this number too.
  EXPECT_EQ(composer::JUNK_NAMES.size(), 14u);
  // Case and outer spaces, the no-break space included, do not count, but the whole name must
  // match: "unknown" is a placeholder, "unknown artist" is not.
  EXPECT_TRUE(composer::is_junk(" COMPOSITEURS DIVERS\u00a0"));
  EXPECT_FALSE(composer::is_junk("unknown artist"));
}

TEST_F(ArtistSplitServiceTest, PhotosPreferArtistPortraitsAndSkipEmptySearches) {
  kal::test::CatalogueSpec spec;
  spec.tracks_per_library = 10;
  spec.albums_per_library = 2;
  spec.artists = 4;
  const auto cat = kal::test::generate_catalogue(*pool_, spec);
  // Both photo maps are keyed by normalised name, the form composer_images stores in name_key.
  const std::string key0 = kal::helper::string::normalize_name(cat.artist_names[0]);
  const std::string key1 = kal::helper::string::normalize_name(cat.artist_names[1]);
  // Covers each combination: artist 0 has both pictures, artist 1 an empty portrait and a composer
  // picture, "ravel" only a composer picture, "satie" an empty one.
  exec(*pool_, "UPDATE artists SET image_url = '/portraits/0.jpg' WHERE id = '" + cat.artist_ids[0] +
                   "';"
                   "UPDATE artists SET image_url = '' WHERE id = '" +
                   cat.artist_ids[1] +
                   "';"
                   "INSERT INTO composer_images (name_key, image_url) VALUES ('" +
                   key0 +
                   "', '/composers/0.jpg'), "
                   "('" +
                   key1 + "', '/composers/1.jpg'), ('ravel', '/composers/ravel.jpg'), ('satie', '')");

  EXPECT_EQ(artist_split::photos(*pool_),
            (std::unordered_map<std::string, std::string>{{key0, "/portraits/0.jpg"}}));
  EXPECT_EQ(composer::photos(*pool_), (std::unordered_map<std::string, std::string>{
                                          {key0, "/portraits/0.jpg"},  // the artist's picture wins
                                          {key1, "/composers/1.jpg"},  // an empty portrait is none
                                          {"ravel", "/composers/ravel.jpg"},
                                      }));

  // Each failed read only leaves its own entries out.
  exec(*pool_, "ALTER TABLE composer_images RENAME TO composer_images_gone");
  // With its table renamed, the composer read fails while the artist read still works: key1 and
  // "ravel" go, key0 stays.
  EXPECT_EQ(composer::photos(*pool_),
            (std::unordered_map<std::string, std::string>{{key0, "/portraits/0.jpg"}}));
  pool_->close();
  // With both reads failing the answer is an empty map, not an exception.
  EXPECT_TRUE(composer::photos(*pool_).empty());
  EXPECT_TRUE(artist_split::photos(*pool_).empty());
}

}  // namespace
