// get_genres and get_mix_genres through the dispatcher, on a catalogue made
// by the generator whose genre tags, albums and artists the tests then set.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commands/library/catalogue_command_fixture.hpp"

namespace {

// Fixture over a generated catalogue of 200 tracks, 20 albums and 12 artists. Each test starts
// with no genre at all, so a card or mix can come only from the ranges it tags itself, and track
// indexes 0 to 199 are its handles on the data.
class GenreCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the generator below writes through state_.pool.
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = 200;
    spec.albums_per_library = 20;
    spec.artists = 12;
    spec.compilation_every = 0;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    lib_ = std::to_string(cat_.libraries[0].id);
    // Track genres live in library_cache and album genres in library_albums, so both are cleared.
    // Covers and last plays go too, which lets a test expect empty covers or a null play date
    // wherever it set none.
    sql("UPDATE library_cache SET genre = NULL; UPDATE library_albums SET genre = NULL, cover_url = NULL; "
        "UPDATE library_tracks SET last_played_at = NULL");
    // artist_ids and artist_names run in parallel. The map allows tests to hand out artists by id
    // and expect them by name, as the cards show them.
    for (std::size_t i = 0; i < cat_.artist_ids.size(); ++i) names_[cat_.artist_ids[i]] = cat_.artist_names[i];
  }
  const kal::test::CatalogueTrack& track(int i) const { return cat_.libraries[0].tracks[static_cast<std::size_t>(i)]; }
  // Tracks [first, last) get the genre.
  void tag(int first, int last, const std::string& genre) {
    // The update goes by cache_id, the key of library_cache, not by the track's text id. For
    // example, tag(0, 3, "rock") builds a list of three ids parted by commas.
    std::string ids;
    for (int i = first; i < last; ++i) ids += (ids.empty() ? "" : ",") + std::to_string(track(i).cache_id);
    sql("UPDATE library_cache SET genre = " + q(genre) + " WHERE id IN (" + ids + ")");
  }
  // An empty artist writes NULL, which leaves the track without a main artist.
  void set_artist(int i, const std::string& artist) {
    sql("UPDATE library_tracks SET artist_id = " + (artist.empty() ? "NULL" : q(artist)) + " WHERE id = " +
        q(track(i).id));
  }

  kal::test::Catalogue cat_;
  std::string lib_;
  std::map<std::string, std::string> names_;
};

TEST_F(GenreCommandTest, CardsFoldLetterCaseInFullUnicode) {
  // {first, last, spelling}
  const struct {
    int first, last;
    const char* genre;
  } tags[] = {
      {0, 3, "rock"},     {3, 8, "Rock"},      // one card, named after the 5 tracks
      {8, 12, "jazz"},    {12, 16, "Jazz"},    // a tie: the smaller text byte-wise
      {16, 18, "Électro"}, {18, 21, "électro"},  // accented capitals fold too
      {21, 22, "   "},                         // blanks are a genre
      {22, 23, ""},                            // the empty text is none
  };
  // The ranges do not overlap, so each of the tracks 0 to 22 has one spelling. All later tracks
  // keep a NULL genre and must not show up in any card.
  for (const auto& t : tags) tag(t.first, t.last, t.genre);
  // Track 20 stays one of the five "électro" tracks but no longer brings an album, which is why
  // its card is expected with albums_of(16, 21, 20).
  sql("UPDATE library_tracks SET library_album_id = NULL WHERE id = " + q(track(20).id));
  // Both plays fall in one card: track 4 is spelt "Rock" and track 1 "rock". The later date sits
  // on the rarer spelling, so the card has to take the latest play over all of its spellings.
  sql("UPDATE library_tracks SET last_played_at = '2026-03-01 10:00:00' WHERE id = " + q(track(4).id));
  sql("UPDATE library_tracks SET last_played_at = '2026-05-01 08:00:00' WHERE id = " + q(track(1).id));
  // Counters kept by triggers are not what the cards count.
  sql("UPDATE library_albums SET total_tracks = 999; UPDATE library SET total_tracks = 1, total_albums = 1");

  // Counts the distinct albums from the catalogue itself, so the expectation does not depend on
  // how the generator spreads tracks over albums. The index in skip is left out; -1 skips nothing.
  auto albums_of = [&](int first, int last, int skip = -1) {
    std::set<std::string> ids;
    for (int i = first; i < last; ++i)
      if (i != skip) ids.insert(track(i).album_id);
    return static_cast<std::int64_t>(ids.size());
  };
  // {name, total_tracks, total_albums, last_played_at}; ties by name.
  const struct {
    const char* name;
    std::int64_t tracks, albums;
    const char* played;
  } expected[] = {
      {"Jazz", 8, albums_of(8, 16), nullptr},
      {"Rock", 8, albums_of(0, 8), "2026-05-01 08:00:00"},
      {"électro", 5, albums_of(16, 21, 20), nullptr},
      {"   ", 1, 1, nullptr},
  };
  const Json cards = ok("get_genres", R"({"libraryId":)" + lib_ + "}");
  // This must stop the test on a mismatch, since the loop below indexes expected by the card's
  // position.
  ASSERT_EQ(cards.size(), std::size(expected)) << cards.dump();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const Json& c = cards[i];
    // The vectors are compared element by element, so the order of the keys is checked as well as
    // their names.
    EXPECT_EQ(keys(c), (std::vector<std::string>{"name", "total_albums", "total_tracks", "covers", "top_artists",
                                                 "last_played_at"}));
    EXPECT_EQ(c["name"], expected[i].name);
    EXPECT_EQ(c["total_tracks"], expected[i].tracks) << expected[i].name;
    EXPECT_EQ(c["total_albums"], expected[i].albums) << expected[i].name;
    if (expected[i].played)
      EXPECT_EQ(c["last_played_at"], expected[i].played);
    else
      EXPECT_TRUE(c["last_played_at"].is_null());
    EXPECT_TRUE(c["covers"].is_array() && c["covers"].empty()) << "no album has a cover";
  }
}

TEST_F(GenreCommandTest, CoversComeFromTheAlbumsGenreAndArtistsFromTheTracks) {
  // Genres of tracks decide which cards exist: Soul with 40 tracks, then Folk with 5. "Bossa" is
  // set below on an album only and gets no card.
  tag(0, 40, "Soul");
  tag(40, 45, "Folk");
  // Album genres and covers: {album index, genre, cover}; inserted in index order.
  const struct {
    int album;
    const char* genre;
    const char* cover;
  } albums[] = {
      {10, "SOUL", "/c/1.jpg"}, {11, "soul", "/c/2.jpg"}, {12, "Soul", "/c/2.jpg"},
      {13, "Soul", "/c/3.jpg"}, {14, "Soul", "/c/4.jpg"}, {15, "Soul", "/c/5.jpg"},
      {0, "Folk", ""},          // an empty cover is none
      {1, "Bossa", "/c/b.jpg"},  // a genre no track carries
  };
  for (const auto& a : albums)
    sql("UPDATE library_albums SET genre = " + q(a.genre) + ", cover_url = " + q(a.cover) +
        " WHERE id = " + q(cat_.libraries[0].albums[static_cast<std::size_t>(a.album)].id));
  // Soul: artists with 10, 7, 7 and 2 tracks, the rest without a main artist.
  std::vector<std::string> four(cat_.artist_ids.begin(), cat_.artist_ids.begin() + 4);
  // Sorting by name makes the tie between the two artists with 7 tracks predictable, whatever
  // names the generator gave.
  std::sort(four.begin(), four.end(), [&](const auto& a, const auto& b) { return names_[a] < names_[b]; });
  // Being last by name, this artist can only lead the card through its 10 tracks.
  const std::string& top = four[3];  // the last by name
  const std::string& mid_a = four[0];
  const std::string& mid_b = four[2];
  const std::string& low = four[1];
  int i = 0;
  // mid_b gets its tracks before mid_a, yet mid_a is expected first, so the tie has to be broken
  // by name and not by track order. The artist with 2 tracks is fourth and drops out of the top
  // three.
  for (const auto& [artist, n] : std::vector<std::pair<std::string, int>>{{top, 10}, {mid_b, 7}, {mid_a, 7}, {low, 2}})
    for (int k = 0; k < n; ++k) set_artist(i++, artist);
  while (i < 40) set_artist(i++, "");

  const Json cards = ok("get_genres", R"({"libraryId":)" + lib_ + "}");
  ASSERT_EQ(cards.size(), 2u) << cards.dump();
  EXPECT_EQ(cards[0]["name"], "Soul");
  EXPECT_EQ(cards[0]["total_tracks"], 40) << "tracks without a main artist still count";
  // Six albums fold into Soul whatever their letter case. "/c/2.jpg" appears twice and is shown
  // once, so the first four distinct covers are 1 to 4 and the fifth is cut off.
  EXPECT_EQ(cards[0]["covers"], Json::parse(R"(["/c/1.jpg","/c/2.jpg","/c/3.jpg","/c/4.jpg"])"));
  EXPECT_EQ(cards[0]["top_artists"], Json::array({names_[top], names_[mid_a], names_[mid_b]}));
  EXPECT_EQ(cards[1]["name"], "Folk");
  EXPECT_EQ(cards[1]["covers"], Json::array());
  // Tracks 40 to 44 were not given an artist here and keep the generator's, so only the number of
  // names is checked.
  EXPECT_EQ(cards[1]["top_artists"].size(), 1u) << cards[1].dump();
}

TEST_F(GenreCommandTest, MixesNeedThirtyTracksByFiveArtists) {
  // {first, last, genre, distinct artists}: artists are given round-robin.
  const struct {
    int first, last;
    const char* genre;
    int artists;
  } mixes[] = {
      {0, 31, "Blues", 5},     // 31 tracks; the last one loses its artist below
      {31, 60, "Funk", 5},     // 29 tracks
      {60, 90, "Disco", 4},    // 4 artists
      {90, 102, "SALSA", 6},   {102, 130, "Salsa", 6},  // one genre of 40 tracks
      {130, 146, "Émo", 5},    {146, 162, "émo", 5},    // one genre of 32 tracks
  };
  for (const auto& m : mixes) {
    tag(m.first, m.last, m.genre);
    // Round-robin by position in the range: for SALSA, track 95 gets artist (95 - 90) % 6 = 5.
    // Both spellings of a genre start again at artist 0 and so share the same artists.
    for (int i = m.first; i < m.last; ++i)
      set_artist(i, cat_.artist_ids[static_cast<std::size_t>((i - m.first) % m.artists)]);
  }
  // Track 30 would have been artist 0, who still has other Blues tracks. Blues therefore keeps 5
  // artists, and its 31 titles show that a track without an artist is still counted.
  set_artist(30, "");
  // Funk misses out with 29 tracks and Disco with 4 artists. The whole text is compared, which
  // also fixes the key order and the sort by falling track count: 40, 32, 31. "Émo" wins its 16 to
  // 16 tie as the smaller text byte-wise.
  EXPECT_EQ(ok("get_mix_genres", R"({"libraryId":)" + lib_ + "}").dump(),
            R"([{"nom":"Salsa","titres":40,"artistes":6},{"nom":"Émo","titres":32,"artistes":5},)"
            R"({"nom":"Blues","titres":31,"artistes":5}])");
}

TEST_F(GenreCommandTest, EmptyAndUnknownLibrariesAndErrors) {
  // An id that matches no library is an empty answer, not an error.
  for (const char* id : {"999", "-1"}) {
    EXPECT_EQ(ok("get_genres", std::string(R"({"libraryId":)") + id + "}").dump(), "[]");
    EXPECT_EQ(ok("get_mix_genres", std::string(R"({"libraryId":)") + id + "}").dump(), "[]");
  }
  EXPECT_EQ(ok("get_genres", R"({"libraryId":)" + lib_ + "}").dump(), "[]") << "no track has a genre";
  EXPECT_EQ(error("get_genres", "{}"),
            "invalid args `libraryId` for command `get_genres`: command get_genres missing required key libraryId");
  // The pool is closed last, as no later call can read the catalogue. The libraryId is valid in
  // both calls, so the error comes from the database and carries each command's own prefix.
  state_.pool->close();
  EXPECT_EQ(error("get_genres", R"({"libraryId":1})"), std::string("Failed to get genres: ") + closed);
  EXPECT_EQ(error("get_mix_genres", R"({"libraryId":1})"), std::string("get_mix_genres: ") + closed);
}

}  // namespace
