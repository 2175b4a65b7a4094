// The composer commands through the dispatcher and the program's command
// table, and the composer pictures, on a generated catalogue whose composer
// tags the tests set row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "service/library/composer/composer_photo.hpp"

namespace {

using kal::platform::json::Json;
namespace composer = kal::service::library::composer;
namespace artist_split = kal::service::library::artist_split;

// Checks the composer commands and the composer picture functions on a generated catalogue of two
// libraries. SetUp blanks the composer tags, so a test sees only the names it writes itself.
// Helpers write rows with SQL and read them back through the commands, turning JSON answers into
// short strings or id lists that compare in one step. Split rules are loaded apart from the table,
// so a test that changes the rule rows has to call reload_rules before it asks for them.
class ComposerCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  // The base SetUp has to run first because it opens the pool that the generator, the SQL and the
  // rule loading use. lib_ is the first library, the one that track, album and tag work on.
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    spec.libraries = 2;
    spec.tracks_per_library = 12;
    spec.albums_per_library = 3;
    spec.artists = 6;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    lib_ = cat_.libraries[0].id;
    sql("UPDATE library_tracks SET composer = NULL, composer_lower = NULL");
    artist_split::reload_rules(*state_.pool);
  }
  // Indexes go through at(), so one outside the 12 tracks or 3 albums asked for above throws
  // instead of reading a wrong row.
  const kal::test::CatalogueTrack& track(int i) const { return cat_.libraries[0].tracks.at(i); }
  std::string album(int a) const { return cat_.libraries[0].albums.at(a).id; }
  // Sets the composer tag, album and duration of track i of the first library.
  void tag(int i, const std::string& composer, std::optional<int> album_index = 0,
           std::optional<double> seconds = 60.0) {
    // Album and duration are overwritten on each call: an omitted argument means album 0 and 60
    // seconds, while nullopt writes NULL. The tag is put between quotes as it stands, so it must
    // not hold an apostrophe.
    sql("UPDATE library_tracks SET composer = " + q(composer) + ", composer_lower = lower(" + q(composer) +
        "), library_album_id = " + (album_index ? q(album(*album_index)) : "NULL") +
        ", duration = " + (seconds ? std::to_string(*seconds) : "NULL") + " WHERE id = " + q(track(i).id));
  }
  // get_composers as "name albums/tracks/duration picture artist" lines, by name.
  std::vector<std::string> composers(std::int64_t library) {
    const Json list = ok("get_composers", R"({"libraryId":)" + std::to_string(library) + "}");
    std::vector<std::string> out;
    for (const Json& c : list) {
      // The vectors compare in sequence, so this checks the order of the keys as well as their
      // names.
      EXPECT_EQ(keys(c), (std::vector<std::string>{"name", "total_albums", "total_tracks", "total_duration",
                                                   "thumbnail_path", "artist_id"}));
      // dump() keeps the JSON form of a number, so a duration shows as 120.0 and not 120. A null
      // picture or artist becomes a dash.
      out.push_back(c["name"].get<std::string>() + " " + c["total_albums"].dump() + "/" +
                    c["total_tracks"].dump() + "/" + c["total_duration"].dump() + " " +
                    (c["thumbnail_path"].is_null() ? "-" : c["thumbnail_path"].get<std::string>()) + " " +
                    (c["artist_id"].is_null() ? "-" : c["artist_id"].get<std::string>()));
    }
    // Sorting by bytes makes the comparison independent of the order in which the command lists
    // composers; that order is not checked here.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> tracks_of(const std::string& name) {
    const Json list = ok("get_tracks_by_composer", Json{{"libraryId", lib_}, {"name", name}}.dump());
    std::vector<std::string> ids;
    for (const Json& t : list) ids.push_back(t["id"].get<std::string>());
    return ids;
  }
  // An artist linked to one library only, with an optional portrait; its id.
  std::string artist(const std::string& name, std::int64_t library, const std::string& picture = "") {
    // The counter gives each artist of a test its own id, artist-1, artist-2 and so on, and the
    // link row reuses it with the prefix la-.
    const std::string id = "artist-" + std::to_string(++made_);
    sql("INSERT INTO artists (id, name, name_normalized, sort_name, image_url) VALUES (" + q(id) + ", " +
        q(name) + ", lower(" + q(name) + "), " + q(name) + ", " + (picture.empty() ? "NULL" : q(picture)) +
        ");" + "INSERT INTO library_artists (id, library_id, artist_id) VALUES ('la-" + id + "', " +
        std::to_string(library) + ", " + q(id) + ")");
    return id;
  }

  kal::test::Catalogue cat_;
  std::int64_t lib_ = 0;
  int made_ = 0;
};

TEST_F(ComposerCommandTest, ComposersOfALibraryWithTheirCountsPicturesAndArtists) {
  EXPECT_TRUE(composers(lib_).empty()) << "no composer tag";
  tag(0, "   ");
  EXPECT_TRUE(composers(lib_).empty()) << "only blank tags";

  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> tags;  // track index, tag (album 0, 60 s)
    std::vector<std::string> listed;
  };
  // In the first case track 0 yields A and B, and track 1 yields A and a, which are one composer.
  // A therefore has one album, two tracks and 120.0 seconds: a track that names a composer twice
  // counts once. Spellings that differ by accent or case are also merged, and the most frequent
  // one is shown.
  const Case cases[] = {
      {"A; B and A/a", {{0, "A; B"}, {1, "A/a"}}, {"A 1/2/120.0 - -", "B 1/1/60.0 - -"}},
      {"a placeholder", {{0, "Unknown"}, {1, " VARIOUS "}}, {}},
      {"a name, not a placeholder", {{0, "Unknown composer."}}, {"Unknown composer. 1/1/60.0 - -"}},
      {"three Élan, two Elan",
       {{0, "Élan"}, {1, "Élan"}, {2, "Élan"}, {3, "Elan"}, {4, "Elan"}},
       {"Élan 1/5/300.0 - -"}},
      {"two against two: the smaller in byte order",
       {{0, "Élan"}, {1, "Élan"}, {2, "Elan"}, {3, "Elan"}},
       {"Elan 1/4/240.0 - -"}},
      {"a comma cuts a name", {{0, "Surname, Given"}}, {"Given 1/1/60.0 - -", "Surname 1/1/60.0 - -"}},
  };
  for (const Case& c : cases) {
    // Tags of the former case must go first: the fourth case fills tracks 0 to 4 and the fifth
    // sets only 0 to 3, so track 4 would still be counted.
    sql("UPDATE library_tracks SET composer = NULL, composer_lower = NULL");
    for (const auto& [i, t] : c.tags) tag(i, t);
    EXPECT_EQ(composers(lib_), c.listed) << c.what;
  }

  // Albums: distinct album ids, none without an album; no duration adds 0.
  sql("UPDATE library_tracks SET composer = NULL, composer_lower = NULL");
  // The four tracks lie in albums 0, 1, none and 1, which makes two distinct albums. The durations
  // add up as 60 + 0 + 30.5 + 60 = 150.5.
  tag(0, "Ravel", 0);
  tag(1, "Ravel", 1, std::nullopt);
  tag(2, "Ravel", std::nullopt, 30.5);
  tag(3, "Ravel", 1);
  EXPECT_EQ(composers(lib_), (std::vector<std::string>{"Ravel 2/4/150.5 - -"}));

  // Artists: one of this library, one of the other; pictures: the artist's
  // over the composer's, a composer picture alone, an empty search result.
  sql("UPDATE library_tracks SET composer = NULL, composer_lower = NULL");
  // Both artists exist, but the second is linked to the other library only, so its composer line
  // below must show no artist id.
  const std::string here = artist("Here Composer", lib_, "/portraits/here.jpg");
  artist("There Composer", cat_.libraries[1].id);
  // The keys are lower-case names. The first competes with an artist portrait, the second stands
  // alone, and the third has an empty address, which must be listed as no picture.
  sql("INSERT INTO composer_images (name_key, image_url) VALUES ('here composer', '/composers/here.jpg'), "
      "('ravel', '/composers/ravel.jpg'), ('satie', '')");
  tag(0, "Here Composer; There Composer");
  tag(1, "Ravel/Satie");
  EXPECT_EQ(composers(lib_), (std::vector<std::string>{"Here Composer 1/1/60.0 /portraits/here.jpg " + here,
                                                       "Ravel 1/1/60.0 /composers/ravel.jpg -",
                                                       "Satie 1/1/60.0 - -", "There Composer 1/1/60.0 - -"}));
  EXPECT_TRUE(composers(cat_.libraries[1].id).empty()) << "the other library has no composer tag";
}

TEST_F(ComposerCommandTest, TracksOfAComposerByAlbumDiscAndTrack) {
  // Album titles chosen here: "Alpha" (album 1) before "Beta" (album 0).
  sql("UPDATE library_albums SET title = 'Beta' WHERE id = " + q(album(0)) +
      "; UPDATE library_albums SET title = 'Alpha' WHERE id = " + q(album(1)));
  // The track number is written to both library_tracks and library_cache so that the two tables
  // agree; the disc number goes to library_tracks only.
  auto place = [&](int i, int disc, std::optional<int> number) {
    const std::string n = number ? std::to_string(*number) : "NULL";
    sql("UPDATE library_tracks SET disc_number = " + std::to_string(disc) + ", track_number = " + n +
        " WHERE id = " + q(track(i).id) + "; UPDATE library_cache SET track_number = " + n +
        " WHERE id = " + std::to_string(track(i).cache_id));
  };
  tag(0, "Élan", 0);  // Beta 1-1
  place(0, 1, 1);
  tag(1, "élan; Other", 1);  // Alpha 2-1
  place(1, 2, 1);
  tag(2, "ELAN", 1);  // Alpha 1-3
  place(2, 1, 3);
  tag(3, "Elan", 1);  // Alpha 1-none
  place(3, 1, std::nullopt);
  tag(4, "Elan", std::nullopt);  // no album
  place(4, 1, 7);
  tag(5, "Other", 1);  // Alpha 3-1
  place(5, 3, 1);

  // The track without an album comes first, then Alpha, then Beta. Inside Alpha disc 1 precedes
  // disc 2, and on disc 1 the missing number precedes 3. Alpha is album 1, so sorting by album
  // index would give another order.
  const std::vector<std::string> order = {track(4).id, track(3).id, track(2).id, track(1).id, track(0).id};
  EXPECT_EQ(tracks_of("Élan"), order);
  EXPECT_EQ(tracks_of("élan"), order);
  EXPECT_EQ(tracks_of("ELAN"), order);
  // Track 1 carries two names and so appears under both. Track 5 follows it because disc 3 comes
  // after disc 2.
  EXPECT_EQ(tracks_of("Other"), (std::vector<std::string>{track(1).id, track(5).id}));
  EXPECT_TRUE(tracks_of("Nobody").empty());
  EXPECT_TRUE(tracks_of("").empty());

  // Rows follow the order above: index 0 has no album, index 1 is the track without a number, and
  // index 3 is the one on disc 2.
  const Json views = ok("get_tracks_by_composer", Json{{"libraryId", lib_}, {"name", "Elan"}}.dump());
  EXPECT_EQ(views[0]["album"], nullptr);
  EXPECT_EQ(views[1]["album"], "Alpha");
  EXPECT_EQ(views[1]["track_number"], nullptr);
  EXPECT_EQ(views[3]["disc_number"], 2);
}

TEST_F(ComposerCommandTest, ArgumentsAndDatabaseFailures) {
  EXPECT_NE(error("get_composers", "{}").find("libraryId"), std::string::npos);
  EXPECT_NE(error("get_tracks_by_composer", R"({"libraryId":1})").find("name"), std::string::npos);
  tag(0, "Ravel");
  // Renaming a table makes the query fail while the pool is still open. rfind with position 0 then
  // checks only that the error starts with the command's name.
  sql("ALTER TABLE library_artists RENAME TO library_artists_gone");
  EXPECT_EQ(
      error("get_composers", R"({"libraryId":)" + std::to_string(lib_) + "}").rfind("get_composers: ", 0),
      0u);
  // A closed pool gives a fixed message, so the whole text is compared. TearDown checks is_closed
  // before closing, which lets the test close the pool itself.
  state_.pool->close();
  EXPECT_EQ(error("get_tracks_by_composer", Json{{"libraryId", lib_}, {"name", "Ravel"}}.dump()),
            std::string("get_tracks_by_composer: ") + closed);
}

TEST_F(ComposerCommandTest, SplitConfigGivesThePlaceholdersAndTheRulesInByteOrder) {
  const Json empty = ok("composer_split_config", "{}");
  EXPECT_EQ(
      empty.dump(),
      R"({"junk":["various","various composers","various artists","unknown","unknown composer","[unknown]",)"
      R"("composer information unavailable","n/a","na","-","?","inconnu","divers","compositeurs divers"],)"
      R"("rules":{}})");
  // The rows go in out of order. In UTF-8 é starts with byte 0xC3, above z at 0x7A, so that key is
  // expected last.
  sql("INSERT INTO artist_split_rules (name_key, name, decision, parts, source) VALUES "
      "('zeta & eta', 'Zeta & Eta', 'whole', NULL, 'user'), "
      "('éric & co', 'Éric & Co', 'split', '[\"Éric\",\"Co\"]', 'user'), "
      "('alpha / beta', 'Alpha / Beta', 'split', '[\"Alpha\",\"Beta\"]', 'tag'), "
      "('beta, gamma', 'Beta, Gamma', 'whole', NULL, 'musicbrainz')");
  artist_split::reload_rules(*state_.pool);
  const Json config = ok("composer_split_config", "{}");
  EXPECT_EQ(keys(config), (std::vector<std::string>{"junk", "rules"}));
  // A split rule gives its stored parts, while a whole rule, whose parts are NULL, gives a list
  // holding just its own name.
  EXPECT_EQ(config["rules"].dump(),
            R"({"alpha / beta":["Alpha","Beta"],"beta, gamma":["Beta, Gamma"],"zeta & eta":["Zeta & Eta"],)"
            R"("éric & co":["Éric","Co"]})");
  // Deleting the rows alone would leave the loaded rules as they were, so they are loaded again
  // from the emptied table.
  sql("DELETE FROM artist_split_rules");
  artist_split::reload_rules(*state_.pool);
}

TEST_F(ComposerCommandTest, PictureFileKnownPictureAndItsRecord) {
  // The digest of the key, from the md5sum tool.
  const auto file = dir_.path() / "key.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before md5sum
  // reads it. No newline is written, as it would change the digest.
  std::ofstream(file) << "elan";
  const auto md5 = kal::test::run_process({"/usr/bin/md5sum", file.string()}, {});
  ASSERT_EQ(md5.status, 0) << md5.err;
  // md5sum prints 32 hex digits before the file name. The key is the name without accent, capitals
  // or outer spaces, so both spellings below lead to one file.
  const std::string digest = md5.out.substr(0, 32);
  EXPECT_EQ(composer::photo_file("Élan"), "composer_" + digest + ".jpg");
  EXPECT_EQ(composer::photo_file("  ELAN "), composer::photo_file("Élan"));

  // nullopt means that nothing is recorded for the name, while an empty string records a search
  // that found nothing. Callers have to keep the two apart.
  EXPECT_EQ(composer::known_photo(*state_.pool, "Satie"), std::nullopt);
  ASSERT_TRUE(composer::save_photo(*state_.pool, "Satie", ""));
  EXPECT_EQ(composer::known_photo(*state_.pool, "SATIE"), "") << "an empty search result is kept";
  // The other spelling has the same key, so the second save replaces the first; the count of 1
  // below proves that no second row was added.
  ASSERT_TRUE(composer::save_photo(*state_.pool, "satie", "/composers/satie.jpg"));
  EXPECT_EQ(composer::known_photo(*state_.pool, "Satie"), "/composers/satie.jpg");
  EXPECT_EQ(value("SELECT count(*) || ' ' || image_url FROM composer_images WHERE name_key = 'satie'"),
            "1 /composers/satie.jpg");

  artist("Satie", lib_, "/portraits/satie.jpg");
  EXPECT_EQ(composer::known_photo(*state_.pool, "Satie"), "/portraits/satie.jpg")
      << "an artist's picture wins";

  sql("ALTER TABLE composer_images RENAME TO composer_images_gone");
  EXPECT_EQ(composer::known_photo(*state_.pool, "Ravel"), std::nullopt) << "a failed read is no answer";
  EXPECT_FALSE(composer::save_photo(*state_.pool, "Ravel", "/x.jpg"));
}

}  // namespace
