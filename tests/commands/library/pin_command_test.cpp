// The sidebar pin commands through the dispatcher, on a catalogue of two
// libraries made by the generator.
#include <gtest/gtest.h>

#include "commands/library/catalogue_command_fixture.hpp"

namespace {

// gtest builds a new fixture object for each test, so every test starts from its own generated
// catalogue and pins made in one test cannot shift positions in another.
class PinCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    // The base has to run first because generate_catalogue dereferences state_.pool, which this
    // class never sets itself.
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    // The second library supplies albums that exist but belong elsewhere, and the stale link
    // supplies an artist that is linked without any track; the refusal test needs both.
    spec.libraries = 2;
    spec.tracks_per_library = 60;
    spec.albums_per_library = 6;
    spec.artists = 10;
    spec.stale_links_per_library = 1;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    // Kept as text because it is spliced into JSON arguments and SQL alike.
    lib_ = std::to_string(cat_.libraries[0].id);
  }
  const kal::test::CatalogueAlbum& album(std::size_t i, std::size_t l = 0) const {
    return cat_.libraries[l].albums[i];
  }
  // Serves the pin and unpin commands alike. Success and refusal come back in the same string, so
  // a caller compares with "null" or with the message. An empty library means the first one. The
  // id is pasted in unescaped, so it must not hold a quote or a backslash.
  std::string pin(const char* command, const std::string& key, const std::string& id,
                  const std::string& library = "") {
    // With lib_ "1", key albumId and id x this sends {"libraryId":1,"albumId":"x"}: the library is
    // a bare number, the id a string.
    auto r = call(command, R"({"libraryId":)" + (library.empty() ? lib_ : library) + R"(,")" + key + R"(":")" + id +
                               R"("})");
    return r ? *r : r.error();
  }
  // Keeps the order of the answer, so comparing the result checks both which pins are there and
  // how they are sorted.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const Json& p : ok("get_library_pins", R"({"libraryId":)" + lib_ + "}"))
      out.push_back(p["kind"].get<std::string>() + ":" + p["id"].get<std::string>());
    return out;
  }
  // Reads the table rather than the command, so a pin that the listing skips still shows here. The
  // inner query sorts before group_concat joins the values.
  std::string positions() {
    return value("SELECT group_concat(position, ',') FROM (SELECT position FROM library_pins WHERE library_id = " +
                 lib_ + " ORDER BY position)");
  }
  std::string name_of(const std::string& artist) { return value("SELECT name FROM artists WHERE id = " + q(artist)); }

  kal::test::Catalogue cat_;
  std::string lib_;
};

TEST_F(PinCommandTest, PinsTakeTheNextPositionAndListInOrder) {
  const std::string artist = cat_.libraries[0].tracks[0].artist_id;
  // One album has a cover and the other has NULL, so the expected rows below cover both a path and
  // a null.
  sql("UPDATE library_albums SET cover_url = '/c/a0.jpg' WHERE id = " + q(album(0).id) +
      "; UPDATE library_albums SET cover_url = NULL WHERE id = " + q(album(1).id) +
      "; UPDATE artists SET image_url = '/p/artist.jpg' WHERE id = " + q(artist));
  EXPECT_EQ(pin("pin_album", "albumId", album(0).id), "null");
  EXPECT_EQ(pin("pin_artist", "artistId", artist), "null");
  EXPECT_EQ(pin("pin_album", "albumId", album(1).id), "null");
  // Repeating a pin succeeds without adding a row or moving the old one: the positions stay 0,1,2
  // rather than gaining a 3.
  EXPECT_EQ(pin("pin_album", "albumId", album(0).id), "null") << "pinned twice";
  EXPECT_EQ(positions(), "0,1,2");

  const Json pins = ok("get_library_pins", R"({"libraryId":)" + lib_ + "}");
  // {kind, id, title, subtitle, cover}
  const Json expected = Json::array({
      Json::array({"album", album(0).id, album(0).title, name_of(album(0).artist_id), "/c/a0.jpg"}),
      Json::array({"artist", artist, name_of(artist), nullptr, "/p/artist.jpg"}),
      Json::array({"album", album(1).id, album(1).title, name_of(album(1).artist_id), nullptr}),
  });
  // Stops here on a mismatch, since the loop indexes expected with the positions of pins.
  ASSERT_EQ(pins.size(), expected.size()) << pins.dump();
  for (std::size_t i = 0; i < pins.size(); ++i) {
    // Names are compared in sequence, so the order of the fields counts too, and the values
    // collected below line up with the columns of expected.
    EXPECT_EQ(keys(pins[i]), (std::vector<std::string>{"kind", "id", "title", "subtitle", "cover"}));
    Json row = Json::array();
    for (const auto& [k, v] : pins[i].items()) row.push_back(v);
    EXPECT_EQ(row, expected[i]);
  }

  // Unpinning leaves a gap; the next pin goes last.
  EXPECT_EQ(pin("unpin_artist", "artistId", artist), "null");
  EXPECT_EQ(positions(), "0,2");
  EXPECT_EQ(pin("pin_album", "albumId", album(2).id), "null");
  // The new position is the highest plus one, 2 + 1 = 3. Using the number of pins would give 2,
  // which album 1 still holds.
  EXPECT_EQ(positions(), "0,2,3");
  EXPECT_EQ(listed(), (std::vector<std::string>{"album:" + album(0).id, "album:" + album(1).id,
                                                "album:" + album(2).id}));
  EXPECT_EQ(pin("unpin_album", "albumId", album(1).id), "null");
  EXPECT_EQ(pin("unpin_album", "albumId", album(1).id), "null") << "not pinned any more";
  // Unpinning does not check that the artist or the library exists, whereas pinning refuses an
  // unknown id.
  EXPECT_EQ(pin("unpin_artist", "artistId", "nobody", "999"), "null");
  EXPECT_EQ(listed(), (std::vector<std::string>{"album:" + album(0).id, "album:" + album(2).id}));
}

TEST_F(PinCommandTest, ArtistCoverFallsBackToATrackThumbnail) {
  const std::string artist = cat_.libraries[0].tracks[0].artist_id;
  // An empty string, not NULL, so the fallback must also treat a blank image as none.
  sql("UPDATE artists SET image_url = '' WHERE id = " + q(artist));
  ASSERT_EQ(pin("pin_artist", "artistId", artist), "null");
  const std::string thumbs = value(
      "SELECT COUNT(*) FROM library_tracks lt JOIN library_cache lc ON lc.id = lt.cache_id WHERE lt.artist_id = " +
      q(artist) + " AND lt.library_id = " + lib_ + " AND lc.thumbnail_path IS NOT NULL");
  // Without a thumbnail to fall back on, the checks below would prove nothing.
  ASSERT_NE(thumbs, "0");
  Json cover = ok("get_library_pins", R"({"libraryId":)" + lib_ + "}")[0]["cover"];
  ASSERT_TRUE(cover.is_string());
  // Which thumbnail is picked is left open; it only has to belong to a track of this artist in
  // this library.
  EXPECT_NE(value("SELECT COUNT(*) FROM library_tracks lt JOIN library_cache lc ON lc.id = lt.cache_id "
                  "WHERE lt.artist_id = " + q(artist) + " AND lt.library_id = " + lib_ +
                  " AND lc.thumbnail_path = " + q(cover.get<std::string>())),
            "0")
      << "one of the artist's thumbnails in that library";
  sql("UPDATE library_cache SET thumbnail_path = NULL");
  EXPECT_TRUE(ok("get_library_pins", R"({"libraryId":)" + lib_ + "}")[0]["cover"].is_null());
}

TEST_F(PinCommandTest, RefusesWhatTheLibraryLacksAndSkipsDanglingPins) {
  const std::string stale = cat_.libraries[0].artist_ids.back();  // linked, named by nothing
  const std::string unlinked = value("SELECT id FROM artists WHERE id NOT IN (SELECT artist_id FROM library_artists "
                                     "WHERE library_id = " + lib_ + ") LIMIT 1");
  ASSERT_NE(unlinked, "NULL");
  // More linked artists than live ones means that at least one link has no track behind it.
  ASSERT_GT(static_cast<std::int64_t>(cat_.libraries[0].artist_ids.size()), cat_.libraries[0].live_artists);
  // {command, key, id, answer}
  const struct {
    const char* command;
    const char* key;
    std::string id, answer;
  } cases[] = {
      {"pin_album", "albumId", album(0, 1).id, "Album " + album(0, 1).id + " absent de la bibliothèque " + lib_},
      {"pin_album", "albumId", "pas-un-album", "Album pas-un-album absent de la bibliothèque " + lib_},
      {"pin_artist", "artistId", unlinked, "Artiste " + unlinked + " absent de la bibliothèque " + lib_},
      {"pin_artist", "artistId", stale, "null"},  // a link row is enough
  };
  // The first case pins an album of the second library into the first, so existing somewhere is
  // not enough. Only the stale artist is accepted, hence the single row counted next.
  for (const auto& c : cases) EXPECT_EQ(pin(c.command, c.key, c.id), c.answer) << c.command << " " << c.id;
  EXPECT_EQ(value("SELECT COUNT(*) FROM library_pins"), "1");

  // Deleting the album drops its pin; a pin left pointing to nothing is skipped.
  ASSERT_EQ(pin("pin_album", "albumId", album(3).id), "null");
  ASSERT_EQ(pin("pin_album", "albumId", album(4).id), "null");
  sql("DELETE FROM library_albums WHERE id = " + q(album(3).id));
  // Three pins were stored, the artist and two albums; the delete takes one with it.
  EXPECT_EQ(value("SELECT COUNT(*) FROM library_pins"), "2");
  // With foreign keys off the delete cannot cascade, which leaves the pin of album 4 without its
  // album.
  sql("PRAGMA foreign_keys = OFF; DELETE FROM library_albums WHERE id = " + q(album(4).id) +
      "; PRAGMA foreign_keys = ON");
  // The row is still stored although the listing omits it, so the skipping happens on reading.
  EXPECT_EQ(value("SELECT COUNT(*) FROM library_pins"), "2");
  EXPECT_EQ(listed(), (std::vector<std::string>{"artist:" + stale}));
}

TEST_F(PinCommandTest, DatabaseErrorsCarryTheirPrefix) {
  // Each command now fails at its first database access, so the prefix tells which step comes
  // first: pinning checks that the album or artist is there before it writes.
  state_.pool->close();
  // {command, arguments, prefix}
  const struct {
    const char* command;
    const char* args;
    const char* prefix;
  } cases[] = {
      {"get_library_pins", R"({"libraryId":1})", "Failed to get library pins: "},
      {"pin_album", R"({"libraryId":1,"albumId":"a"})", "Failed to check album: "},
      {"pin_artist", R"({"libraryId":1,"artistId":"a"})", "Failed to check artist: "},
      {"unpin_album", R"({"libraryId":1,"albumId":"a"})", "Failed to unpin album: "},
      {"unpin_artist", R"({"libraryId":1,"artistId":"a"})", "Failed to unpin artist: "},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), std::string(c.prefix) + closed) << c.command;
}

}  // namespace
