/*
 * Generates small catalogues into fresh migrated databases and checks them from two sides: SQL
 * counts over the tables, and the returned Catalogue compared with the stored rows. The fixture
 * gives each test its own directory and closes every pool it opened once the body has ended. The
 * expected numbers follow from the spec set at the top of each test, so a changed spec field means
 * new literals below it.
 */
#include "support/catalogue_generator.hpp"

#include <gtest/gtest.h>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "repository/library/library_repository.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::test::text_of;

class CatalogueGeneratorTest : public ::testing::Test {
 protected:
  std::shared_ptr<db::Pool> open(const char* name) {
    auto pool = kal::test::open_program_database(dir_.path() / name);
    pools_.push_back(pool);
    return pool;
  }
  // Runs after a failed ASSERT too, and before the members are destroyed, so the databases are
  // closed while dir_ still exists.
  void TearDown() override {
    for (auto& p : pools_) p->close();
  }

  kal::test::TempDir dir_;
  // Declared after dir_, so the pools are also released before it.
  std::vector<std::shared_ptr<db::Pool>> pools_;
};

TEST_F(CatalogueGeneratorTest, WritesACoherentCatalogue) {
  auto pool = open("a.db");
  kal::test::CatalogueSpec spec;
  spec.libraries = 3;
  spec.tracks_per_library = 120;
  spec.albums_per_library = 12;
  spec.artists = 30;
  spec.stale_links_per_library = 2;
  spec.tags_in_cache = true;
  const auto cat = kal::test::generate_catalogue(*pool, spec);
  // Stops the test here on a wrong count, because libraries[0] is read further down.
  ASSERT_EQ(cat.libraries.size(), 3u);
  EXPECT_EQ(cat.artist_ids.size(), 30u);
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM artists"), "31") << "with Various Artists";
  // 3 libraries of 120 tracks make 360 rows in each table, one file and one cache row per track.
  for (const char* table : {"library_files", "library_tracks", "library_cache"})
    EXPECT_EQ(text_of(*pool, std::string("SELECT COUNT(*) FROM ") + table), "360") << table;
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_albums"), "36");
  // As many links as albums: a compilation too has a single album artist.
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_album_artists"), "36");
  // One main artist per track plus one more for every 7th: 120 / 7 is 17 in integer division, so
  // 360 + 3 * 17 = 411 links.
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_track_artists"),
            std::to_string(360 + 3 * (120 / spec.featured_every)));
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library WHERE is_default = 1"), "1");
  // 36 is the length of a UUID in text form, 32 hex digits and 4 hyphens.
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_files WHERE status <> 'indexed' OR length(id) <> 36"), "0");
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_tracks WHERE json_valid(tags) = 0 OR "
                           "json_type(tags, '$.custom_tags') <> 'array'"),
            "0");
  // The pattern wants the name right after an opening bracket and a quoted value right after the
  // comma, so it also depends on JSON written without spaces.
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_tracks WHERE tags NOT LIKE "
                           "'%[\"REPLAYGAIN_TRACK_GAIN\",\"%'"),
            "0") << "custom tags are (name, value) pairs";
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_cache WHERE extra_tags IS NULL"), "0");
  EXPECT_EQ(text_of(*pool, "SELECT total_tracks FROM library WHERE id = " + std::to_string(cat.libraries[0].id)),
            "120");
  EXPECT_EQ(kal::test::database_checks(*pool), kal::test::healthy);
  for (const auto& lib : cat.libraries) {
    EXPECT_EQ(lib.tracks.size(), 120u);
    EXPECT_EQ(lib.albums.size(), 12u);
    auto l = kal::repository::library::LibraryRepository::find_library_by_id(*pool, lib.id).value();
    EXPECT_EQ(l.total_artists, lib.live_artists);
    // The 2 stale links of the spec are in artist_ids but not in the live count.
    EXPECT_EQ(static_cast<std::int64_t>(lib.artist_ids.size()), lib.live_artists + 2);
    EXPECT_EQ(text_of(*pool, "SELECT total_files FROM library_dirs WHERE id = '" + lib.dir_id + "'"), "120");
  }
}

TEST_F(CatalogueGeneratorTest, TheSameSeedGivesTheSameRows) {
  kal::test::CatalogueSpec spec;
  spec.libraries = 2;
  spec.tracks_per_library = 40;
  spec.albums_per_library = 4;
  spec.artists = 8;
  auto a = open("a.db"), b = open("b.db"), c = open("c.db");
  const auto first = kal::test::generate_catalogue(*a, spec);
  const auto second = kal::test::generate_catalogue(*b, spec);
  spec.seed = 2;
  const auto third = kal::test::generate_catalogue(*c, spec);
  // The inner ORDER BY puts the rows in id order before they are joined into one string, so two
  // databases can be compared as text.
  const std::string dump =
      "SELECT group_concat(id || path || size || modified_at, ';') FROM (SELECT * FROM library_files ORDER BY id)";
  EXPECT_EQ(text_of(*a, dump), text_of(*b, dump));
  EXPECT_NE(text_of(*a, dump), text_of(*c, dump));
  const std::string tags = "SELECT group_concat(tags, ';') FROM (SELECT tags FROM library_tracks ORDER BY id)";
  EXPECT_EQ(text_of(*a, tags), text_of(*b, tags));
  EXPECT_EQ(first.libraries[1].tracks[7].id, second.libraries[1].tracks[7].id);
  EXPECT_NE(first.libraries[1].tracks[7].id, third.libraries[1].tracks[7].id);
}

TEST_F(CatalogueGeneratorTest, RemoteLibrariesOfAnAccount) {
  auto pool = open("a.db");
  // The account has to exist before the generation, under the id given as server_id and the
  // profile the spec uses by default.
  kal::test::exec(*pool, "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (4, 1, 's', 'http://s', 'u')");
  kal::test::CatalogueSpec spec;
  spec.tracks_per_library = 10;
  spec.albums_per_library = 2;
  spec.artists = 3;
  spec.server_id = 4;
  spec.name_prefix = "Serveur ";
  const auto cat = kal::test::generate_catalogue(*pool, spec);
  EXPECT_TRUE(cat.libraries[0].dir_id.empty());
  // The account id is part of the path, and no file points to a folder since a remote library has
  // none.
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_files WHERE path LIKE 'remote://4/%' AND library_dir_id IS NULL"),
            "10");
  EXPECT_EQ(text_of(*pool, "SELECT server_id FROM library"), "4");
  EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM library_dirs"), "0");
}

}  // namespace
