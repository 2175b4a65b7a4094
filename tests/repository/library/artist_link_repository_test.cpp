// The artist links of albums and tracks on a migrated database seeded by the
// catalogue generator: conflict rules, ids, counters and the credit list.
#include <gtest/gtest.h>

#include <regex>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "repository/library/library_album_artist_repository.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "repository/library/library_track_artist_repository.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace db = kal::platform::db;
using kal::mapper::library::TrackArtistView;
using kal::repository::library::LibraryAlbumArtist;
using kal::repository::library::LibraryAlbumArtistRepository;
using kal::repository::library::LibraryArtistRepository;
using kal::repository::library::LibraryTrackArtist;
using kal::repository::library::LibraryTrackArtistRepository;
using kal::test::exec;
using kal::test::text_of;

// Adds the quotes of an SQL string literal and leaves the text itself unchanged, so a value passed
// here must not hold a single quote.
std::string q(const std::string& text) {
  return "'" + text + "'";
}

// Version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9, a or b.
// The anchors make a longer string fail. Album links are expected to carry this form.
const std::regex hyphenated("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
// The same 32 digits without hyphens, which is the form expected of track links. No id can match
// both patterns, so a match tells which of the two ways made it.
const std::regex hex32("^[0-9a-f]{32}$");
// Compared as a whole, so a change in the wording of the error layer fails the orphan test just as
// a different SQLite code would. 787 is SQLite's extended code for a foreign-key violation.
constexpr const char* foreign_key = "error returned from database: (code: 787) FOREIGN KEY constraint failed";

// Test fixture that gives each test its own database file and catalogue, so counters and links
// changed in one test do not reach the next. The tests write through the repositories and read
// back with plain SQL through text_of, which keeps the check independent of the code under test.
class ArtistLinkRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    kal::test::CatalogueSpec spec;
    // The second library supplies a valid id other than lib_, which the conflict tests pass when
    // they insert an existing link again.
    spec.libraries = 2;
    spec.tracks_per_library = 30;
    spec.albums_per_library = 3;
    // Has to exceed the number of artists linked to the first library, or fresh_artist finds
    // nobody and throws.
    spec.artists = 8;
    // No featured artists, so a generated track starts with its main artist as the one credit. The
    // credit tests count on it: one entry per untouched track, three after two inserts.
    spec.featured_every = 0;
    cat_ = kal::test::generate_catalogue(*pool_, spec);
    lib_ = cat_.libraries[0].id;
  }
  // Closes the pool while the fixture is still whole. Members are destroyed in reverse order
  // afterwards, so dir_, which holds the database file, goes after pool_.
  void TearDown() override { pool_->close(); }

  // An artist of the catalogue that the library names nowhere yet, linked to it.
  std::string fresh_artist() {
    // This list is the catalogue's copy in memory and does not learn of the insert below. A second
    // call in the same test would therefore return the same artist, not another one.
    const auto& linked = cat_.libraries[0].artist_ids;
    for (const std::string& id : cat_.artist_ids)
      if (std::find(linked.begin(), linked.end(), id) == linked.end()) {
        LibraryArtistRepository::insert_library_artist(*pool_, lib_, id).value();
        return id;
      }
    // Throwing ends the test at once; an empty id would let it go on and fail later with a
    // misleading message.
    throw std::runtime_error("every artist is linked");
  }
  std::string counters(const std::string& artist_id) {
    // Both counters in one string, so a single comparison covers them: "1/10" is one album and ten
    // tracks. It reads the row of lib_, whichever library a link names.
    return text_of(*pool_,
                   "SELECT total_albums || '/' || total_tracks FROM library_artists WHERE library_id = " +
                       std::to_string(lib_) + " AND artist_id = " + q(artist_id));
  }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  kal::test::Catalogue cat_;
  std::int64_t lib_ = 0;
};

TEST_F(ArtistLinkRepositoryTest, AlbumLinksCountOnceAndAddTheAlbumsTracks) {
  const auto& album = cat_.libraries[0].albums[0];
  const std::string artist = fresh_artist();
  const std::string tracks =
      text_of(*pool_, "SELECT COUNT(*) FROM library_tracks WHERE library_album_id = " + q(album.id));
  // With an empty album the expected "1/0" could not show that the tracks were added.
  ASSERT_NE(tracks, "0");
  EXPECT_EQ(counters(artist), "0/0");

  const LibraryAlbumArtist first =
      LibraryAlbumArtistRepository::insert_library_album_artist(*pool_, lib_, album.id, artist).value();
  EXPECT_TRUE(std::regex_match(first.id, hyphenated)) << first.id;
  EXPECT_EQ(first.role, "primary");
  EXPECT_EQ(first.library_album_id, album.id);
  EXPECT_EQ(counters(artist), "1/" + tracks) << "one album and its tracks at once";

  // Again, with another library id: the same row, its library replaced.
  const std::int64_t other = cat_.libraries[1].id;
  // Passing a different library id shows that the conflict is decided by album and artist alone;
  // if the library were part of the key, a second row would appear.
  const LibraryAlbumArtist again =
      LibraryAlbumArtistRepository::insert_library_album_artist(*pool_, other, album.id, artist).value();
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.role, "primary");
  EXPECT_EQ(again.library_id, other);
  EXPECT_EQ(counters(artist), "1/" + tracks) << "the update path fires no trigger";
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_album_artists WHERE library_album_id = " +
                                q(album.id) + " AND artist_id = " + q(artist)),
            "1");
}

TEST_F(ArtistLinkRepositoryTest, TrackLinksKeepTheirFirstIdAndPlace) {
  const auto& track = cat_.libraries[0].tracks[0];
  const std::string a = fresh_artist();
  std::string b;  // linked to the library, not the track's main artist
  // There is no break, so the last match wins. Taking b from the linked artists matters: the test
  // later looks up its library_artists row.
  for (const std::string& id : cat_.libraries[0].artist_ids)
    if (id != track.artist_id && id != a) b = id;
  ASSERT_FALSE(b.empty());
  EXPECT_FALSE(LibraryTrackArtistRepository::exists(*pool_, track.id, a).value());

  const LibraryTrackArtist first =
      LibraryTrackArtistRepository::insert_library_track_artist(*pool_, lib_, track.id, a).value();
  EXPECT_TRUE(std::regex_match(first.id, hex32)) << "the column default: " << first.id;
  EXPECT_TRUE(LibraryTrackArtistRepository::exists(*pool_, track.id, a).value());
  // An unknown artist id is answered with false, not with an error.
  EXPECT_FALSE(LibraryTrackArtistRepository::exists(*pool_, track.id, "no-such-artist").value());
  const std::string before = counters(a);

  // b goes in between the two inserts of a. If the repeated insert replaced a's row with a new
  // one, a would move behind b in the credit list read below.
  LibraryTrackArtistRepository::insert_library_track_artist(*pool_, lib_, track.id, b).value();
  const std::int64_t other = cat_.libraries[1].id;
  const LibraryTrackArtist again =
      LibraryTrackArtistRepository::insert_library_track_artist(*pool_, other, track.id, a).value();
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.library_id, other);
  EXPECT_EQ(counters(a), before) << "no trigger counts track links";

  // Credits in first-insert order: the generator's main-artist link, then a,
  // then b; a's link now names the other library, where a has no row.
  const auto credits = LibraryTrackArtistRepository::find_artists_of_track(*pool_, track.id).value();
  // An assertion, because the lines below index up to credits[2].
  ASSERT_EQ(credits.size(), 3u);
  EXPECT_EQ(credits[0].artist_id, track.artist_id);
  EXPECT_EQ(credits[1].artist_id, a);
  EXPECT_EQ(credits[2].artist_id, b);
  EXPECT_EQ(credits[1].library_artist_id, std::nullopt);
  const std::string b_row =
      text_of(*pool_, "SELECT id FROM library_artists WHERE library_id = " + std::to_string(lib_) +
                          " AND artist_id = " + q(b));
  EXPECT_EQ(credits[2].library_artist_id, b_row);
  EXPECT_EQ(credits[2].name, text_of(*pool_, "SELECT name FROM artists WHERE id = " + q(b)));
}

TEST_F(ArtistLinkRepositoryTest, CreditListsOfEveryTrackAndOfNone) {
  for (const auto& lib : cat_.libraries)
    for (const auto& track : lib.tracks) {
      const auto credits = LibraryTrackArtistRepository::find_artists_of_track(*pool_, track.id).value();
      ASSERT_EQ(credits.size(), 1u) << track.id;
      EXPECT_EQ(credits[0].artist_id, track.artist_id);
      // Has to stop the test when empty, since the next check dereferences the value.
      ASSERT_TRUE(credits[0].library_artist_id) << "the main artist is linked to the track's library";
      EXPECT_EQ(text_of(*pool_, "SELECT library_id FROM library_artists WHERE id = " +
                                    q(*credits[0].library_artist_id)),
                std::to_string(lib.id));
    }
  EXPECT_TRUE(LibraryTrackArtistRepository::find_artists_of_track(*pool_, "no-such-track").value().empty());
  // Removes the links but keeps the track, so the next check covers an existing track without
  // credits. It gives the same empty list as the unknown track above.
  exec(*pool_,
       "DELETE FROM library_track_artists WHERE library_track_id = " + q(cat_.libraries[0].tracks[0].id));
  EXPECT_TRUE(LibraryTrackArtistRepository::find_artists_of_track(*pool_, cat_.libraries[0].tracks[0].id)
                  .value()
                  .empty());
}

// {library, album or track, artist, succeeds}; "" picks the catalogue's own.
struct OrphanCase {
  std::int64_t library;  // 0: the catalogue's library
  // An empty string stands for the second album or the second track of the first library,
  // depending on the table the case is in.
  const char* target;
  // An empty string stands for the artist that fresh_artist linked at the start of the test.
  const char* artist;
  bool ok;
};

// Each row changes one of the three references, so a failure can be put down to that reference.
const OrphanCase album_orphans[] = {
    {0, "no-such-album", "", false},
    {0, "", "no-such-artist", false},
    {999, "", "", true},  // the library of an album link has no foreign key
};
// The row with library 999 is the difference from the album table: here it must fail, because a
// track link's library is checked.
const OrphanCase track_orphans[] = {
    {0, "no-such-track", "", false},
    {0, "", "no-such-artist", false},
    {999, "", "", false},
};

TEST_F(ArtistLinkRepositoryTest, LinksToMissingRowsFailWithTheForeignKeyError) {
  const std::string artist = fresh_artist();
  for (const OrphanCase& c : album_orphans) {
    // The first character decides: *c.target is the terminating zero for "" and picks the
    // catalogue's id. Likewise a library of 0 becomes lib_.
    auto r = LibraryAlbumArtistRepository::insert_library_album_artist(
        *pool_, c.library ? c.library : lib_, *c.target ? c.target : cat_.libraries[0].albums[1].id,
        *c.artist ? c.artist : artist);
    EXPECT_EQ(bool(r), c.ok) << c.target << c.artist;
    // The error is read on failure alone, as the album case with library 999 succeeds and has
    // none.
    if (!r) {
      EXPECT_EQ(r.error().text(), foreign_key);
    }
  }
  for (const OrphanCase& c : track_orphans) {
    auto r = LibraryTrackArtistRepository::insert_library_track_artist(
        *pool_, c.library ? c.library : lib_, *c.target ? c.target : cat_.libraries[0].tracks[1].id,
        *c.artist ? c.artist : artist);
    EXPECT_EQ(bool(r), c.ok) << c.library << c.target << c.artist;
    if (!r) {
      EXPECT_EQ(r.error().text(), foreign_key);
    }
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
