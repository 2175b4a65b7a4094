// get_mix_tracks, get_tracks_by_genre and get_tracks_by_years through the
// dispatcher, on generated catalogues whose genres, years, formats, plays and
// artists the tests then set with SQL. Mixes are checked by membership and
// counts, never by their order.
#include <gtest/gtest.h>

#include <set>

#include "commands/library/catalogue_command_fixture.hpp"
#include "repository/library/track_seed.hpp"

namespace {

using kal::platform::json::Json;

// Fixture for the mixes. Each test calls generate first, with sizes of its own, and then shapes
// single tracks by index; cat_ and lib_ are empty until that call.
class MixCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void generate(int tracks, int albums, int artists) {
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = tracks;
    spec.albums_per_library = albums;
    spec.artists = artists;
    spec.compilation_every = 0;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    lib_ = std::to_string(cat_.libraries[0].id);
  }
  const kal::test::CatalogueTrack& track(int i) const { return cat_.libraries[0].tracks[static_cast<std::size_t>(i)]; }
  // Changes library_tracks, by the track's text id. The assignments are raw SQL, so the caller
  // quotes its own values.
  void set_track(int i, const std::string& assignments) {
    sql("UPDATE library_tracks SET " + assignments + " WHERE id = " + q(track(i).id));
  }
  // Changes library_cache, by the numeric cache id. Genre, cache year and bit depth are set here,
  // while plays and artists go through set_track.
  void set_cache(int i, const std::string& assignments) {
    sql("UPDATE library_cache SET " + assignments + " WHERE id = " + std::to_string(track(i).cache_id));
  }
  std::set<std::string> ids_of(std::initializer_list<int> indexes) const {
    std::set<std::string> out;
    for (int i : indexes) out.insert(track(i).id);
    return out;
  }
  // Reduces rows to a set of ids, since the order of a mix is not fixed. A set would hide a
  // repeated track, so the sizes are compared too; EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  static std::set<std::string> ids(const Json& rows) {
    std::set<std::string> out;
    for (const auto& r : rows) out.insert(r["id"].get<std::string>());
    EXPECT_EQ(out.size(), rows.size()) << "a track came twice";
    return out;
  }
  // The first argument is a piece of JSON without braces, such as "kind":"hires", placed between
  // the library and the limit.
  Json mix(const std::string& kind_and_values, std::int64_t limit = 200) {
    return ok("get_mix_tracks", R"({"libraryId":)" + lib_ + "," + kind_and_values + R"(,"limit":)" +
                                    std::to_string(limit) + "}");
  }

  kal::test::Catalogue cat_;
  std::string lib_;
};

TEST_F(MixCommandTest, LimitIsHeldBetweenOneAndTwoHundred) {
  generate(300, 20, 12);
  sql("UPDATE library_tracks SET artist_id = NULL");  // no cap: the count is the limit's
  std::set<std::string> library;
  for (const auto& t : cat_.libraries[0].tracks) library.insert(t.id);
  const struct {
    std::int64_t limit;
    std::size_t tracks;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {200, 200}, {500, 200}};
  // Limits out of range are moved to the nearest bound and not refused: -5 gives 1 track and 500
  // gives 200, although the library holds 300.
  for (const auto& c : cases) {
    const Json rows = mix(R"("kind":"hasard")", c.limit);
    ASSERT_EQ(rows.size(), c.tracks) << c.limit;
    for (const auto& id : ids(rows)) EXPECT_TRUE(library.contains(id)) << c.limit;
    EXPECT_EQ(rows[0].size(), 38u);
  }
}

TEST_F(MixCommandTest, EachKindTakesTheTracksOfItsCondition) {
  generate(40, 8, 6);
  // The baseline matches no conditional kind: no genre, no year, 16 bits at 44.1 kHz, and played
  // just now. Each change below therefore lifts a track into a kind by itself, and the untouched
  // tracks show that nothing else slips in.
  sql("UPDATE library_cache SET genre = NULL, year = NULL, bits_per_sample = 16, sample_rate = 44100; "
      "UPDATE library_albums SET year = NULL; "
      "UPDATE library_tracks SET sample_rate = NULL, last_played_at = CURRENT_TIMESTAMP");
  // Genres: letter case folds in full Unicode; a trailing blank is another genre.
  set_cache(0, "genre = 'Rock'");
  set_cache(1, "genre = 'ROCK'");
  set_cache(2, "genre = 'rock '");
  set_cache(3, "genre = 'Électro'");
  set_cache(4, "genre = 'électro'");
  // Years: the album's, else the first four characters of the cache's.
  sql("UPDATE library_tracks SET library_album_id = NULL WHERE id <> " + q(track(5).id));
  sql("UPDATE library_albums SET year = 2001 WHERE id = " + q(track(5).album_id));
  // The album's 2001 outranks this 1995. Track 5 is thus expected in the 2000s and in 2001, while
  // the year 1995 finds nothing.
  set_cache(5, "year = '1995'");
  set_cache(6, "year = '1994-05-12'");
  set_cache(7, "year = '1999'");
  set_cache(8, "year = '2000'");
  // 1989 lies just below the nineties, as 2000 on track 8 lies just above them; neither may enter
  // decade 1990.
  set_cache(9, "year = '1989'");
  // Resolution: over 16 bits or over 48 kHz, the track's rate before the cache's.
  set_cache(10, "bits_per_sample = 24");
  set_cache(11, "sample_rate = 96000");
  // Exactly 48 kHz is not above the limit, so track 12 is missing from the expected set.
  set_cache(12, "sample_rate = 48000");
  // The cache still says 44100 for this track, so it qualifies only if its own rate is read first.
  set_track(13, "sample_rate = 88200");
  // Plays: never, yesterday, seven months ago.
  set_track(14, "last_played_at = NULL");
  set_track(15, "last_played_at = datetime('now', '-1 day')");
  set_track(16, "last_played_at = datetime('now', '-7 months')");

  const struct {
    const char* args;
    std::set<std::string> expected;
  } cases[] = {
      {R"("kind":"genre","genre":"rock")", ids_of({0, 1})},
      {R"("kind":"genre","genre":"ÉLECTRO")", ids_of({3, 4})},
      {R"("kind":"genre","genre":"rock ")", ids_of({2})},
      {R"("kind":"decennie","decennie":1990)", ids_of({6, 7})},
      {R"("kind":"decennie","decennie":2000)", ids_of({5, 8})},
      {R"("kind":"annee","annee":2001)", ids_of({5})},
      {R"("kind":"annee","annee":1995)", {}},
      {R"("kind":"annee","annee":1994)", ids_of({6})},
      {R"("kind":"hires")", ids_of({10, 11, 13})},
      {R"("kind":"oublies")", ids_of({14, 16})},
      // Outside the table, or without the kind's value: nothing.
      {R"("kind":"Genre","genre":"rock")", {}},
      {R"("kind":"pop")", {}},
      {R"("kind":"genre","genre":null)", {}},
      {R"("kind":"annee")", {}},
      {R"("kind":"decennie","annee":1990)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(mix(c.args)), c.expected) << c.args;
  // "hasard" has no condition, so all 40 tracks come back, the limit being 200.
  EXPECT_EQ(mix(R"("kind":"hasard")").size(), 40u);
  // The limit must be a whole number. find returning 0 means that the message starts with this
  // text.
  EXPECT_EQ(error("get_mix_tracks", R"({"libraryId":)" + lib_ + R"(,"kind":"hasard","limit":2.5})")
                .find("invalid args `limit`"),
            0u);

  // Only with the pool closed can the test tell an answer given without reading from an empty
  // query result.
  state_.pool->close();
  EXPECT_EQ(mix(R"("kind":"pop")").dump(), "[]") << "an unknown kind reads nothing";
  EXPECT_EQ(error("get_mix_tracks", R"({"libraryId":1,"kind":"hasard","limit":5})"),
            std::string("get_mix_tracks: ") + closed);
}

TEST_F(MixCommandTest, TheArtistCapSpreadsTheSample) {
  // 300 tracks and n = 50: the sample of 6n holds the whole library.
  generate(300, 10, 30);
  // With n the limit and d the number of distinct artists, the expected caps match n / d rounded
  // up: 50 / 11 gives 5, and 50 / 9 gives 6. The third case then adds up to 6 + 8 + 20 = 34
  // tracks.
  const struct {
    int main, others, without;  // tracks of one artist, of distinct other artists, of none
    std::int64_t limit;
    std::size_t expected;
  } cases[] = {
      {290, 10, 0, 50, 15},  // d = 11: 5 of the main artist and the ten others
      {300, 0, 0, 50, 50},   // d = 1: the cap is n
      {272, 8, 20, 50, 34},  // d = 9, cap 6: tracks without an artist are no artist and always pass
      {300, 0, 0, 2, 2},     // the cap is at least 3, the limit still holds
  };
  for (const auto& c : cases) {
    // Every case rewrites the artist of all 300 tracks, so nothing is left from the case before.
    for (int i = 0; i < 300; ++i) {
      // The first tracks share artist 0, and each of the next gets an artist of its own from 1
      // upwards. With 290 and 10, track 290 gets artist 1 and track 299 artist 10, so others must
      // stay below the 30 artists generated.
      const std::string artist = i < c.main                ? q(cat_.artist_ids[0])
                                 : i < c.main + c.others ? q(cat_.artist_ids[static_cast<std::size_t>(i - c.main + 1)])
                                                         : "NULL";
      set_track(i, "artist_id = " + artist);
    }
    const Json rows = mix(R"("kind":"hasard")", c.limit);
    EXPECT_EQ(ids(rows).size(), c.expected) << c.main << "/" << c.others << "/" << c.without;
    std::size_t of_main = 0, without = 0;
    for (const auto& r : rows) {
      // The comparison yields a bool that is added as 0 or 1.
      of_main += r["artist_id"] == cat_.artist_ids[0];
      without += r["artist_id"].is_null();
    }
    EXPECT_EQ(without, static_cast<std::size_t>(c.without));
    // Without other artists the limit decides the count, so there is no cap to check. Otherwise
    // the main artist fills what remains: 15 - 10 = 5 and 34 - 28 = 6.
    if (c.others) {
      EXPECT_EQ(of_main, c.expected - static_cast<std::size_t>(c.others + c.without));
    }
  }
}

// Fixture for the two ordered lists: eight hand-made tracks whose titles tell where they belong,
// such as "a1-2-1" for the first Alpha album, disc 2, track 1. Unlike the mixes, these answers are
// checked by order.
class TrackListsTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    // The seeder needs the pool, which the base set-up has to provide first; the optional delays
    // its construction until then.
    seed_.emplace(*state_.pool);
    lib_ = seed_->library("A");
    const auto owner = seed_->artist("Nina");
    // "Zèbre" is created before both Alpha albums, so an order by creation would differ from the
    // order by title.
    const auto zebra = seed_->album(lib_, owner, "Zèbre");
    const auto alpha1 = seed_->album(lib_, owner, "Alpha");
    const auto alpha2 = seed_->album(lib_, seed_->artist("Lune"), "Alpha", std::nullopt, "/m/other");
    // One year for all three albums leaves the year list nothing but title, id, disc and number to
    // sort by.
    sql("UPDATE library_albums SET year = 1975 WHERE id IN (" + q(zebra) + "," + q(alpha1) + "," + q(alpha2) + ")");
    // Album years, then a cache year for the track without album.
    add("z2", zebra, 1, 2, "Jazz");
    add("z1", zebra, 1, 1, "jazz");
    add("a1-2-1", alpha1, 2, 1, "JAZZ");
    add("a1-1-3", alpha1, 1, 3, "Jazz");
    add("a2-1-1", alpha2, 1, 1, "Rock");
    add("loose", std::nullopt, 1, 1, "jazz", "1979-02-01");
    add("late", std::nullopt, 1, 1, "Jazz", "1980");
    // The trailing blank makes this another genre: the track stays out of the "jazz" list but
    // still belongs to the seventies.
    add("blank", std::nullopt, 1, 1, "jazz ", "1970");
    // Album ids order the two "Alpha" albums in the year list.
    alpha_first_ = std::min(alpha1, alpha2) == alpha1;
  }
  // Tracks on an album pass no year of their own and take the album's 1975; those without an album
  // carry one, except where a test has no use for it.
  void add(const std::string& title, std::optional<std::string> album, int disc, int number, const std::string& genre,
           std::optional<std::string> year = std::nullopt) {
    seed_->track(lib_, {.title = title, .album_id = album, .track_number = number, .disc_number = disc,
                        .genre = genre, .year = year});
  }
  // Returns the titles in the order of the answer, so that a list can be compared as a whole.
  std::vector<std::string> titles(const std::string& name, const std::string& args) {
    std::vector<std::string> out;
    for (const auto& r : ok(name, R"({"libraryId":)" + std::to_string(lib_) + "," + args + "}"))
      out.push_back(r["title"].get<std::string>());
    return out;
  }

  std::optional<kal::test::TrackSeeder> seed_;
  std::int64_t lib_ = 0;
  bool alpha_first_ = true;
};

TEST_F(TrackListsTest, GenreListPutsTracksWithoutAlbumFirstThenAlbumDiscAndTrack) {
  using V = std::vector<std::string>;
  const V jazz = titles("get_tracks_by_genre", R"("genre":"jAzZ")");
  // Six of the eight tracks fold to "jazz"; "Rock" and the one with the trailing blank are out.
  // The check must stop the test, because the code below steps two places into the list.
  ASSERT_EQ(jazz.size(), 6u);
  // The two tracks without an album have the same disc and number, so only their place ahead of
  // the others is checked, not their order.
  EXPECT_EQ(std::set<std::string>(jazz.begin(), jazz.begin() + 2), (std::set<std::string>{"loose", "late"}));
  EXPECT_EQ(V(jazz.begin() + 2, jazz.end()), (V{"a1-1-3", "a1-2-1", "z1", "z2"}));
  EXPECT_EQ(titles("get_tracks_by_genre", R"("genre":"jazz ")"), V{"blank"});
  EXPECT_EQ(titles("get_tracks_by_genre", R"("genre":"Blues")"), V{});
  EXPECT_EQ(ok("get_tracks_by_genre", R"({"libraryId":)" + std::to_string(lib_) + R"(,"genre":"rock"})")[0].size(),
            38u);
  state_.pool->close();
  EXPECT_EQ(error("get_tracks_by_genre", R"({"libraryId":1,"genre":"jazz"})"),
            std::string("get_tracks_by_genre: ") + closed);
}

TEST_F(TrackListsTest, YearListOrdersByAlbumTitleThenAlbumIdAndMatchesTheDecadeMix) {
  using V = std::vector<std::string>;
  // Both ends count: "blank" from 1970 and "loose" from 1979-02-01 are in, while "late" from 1980
  // is out. With the five album tracks of 1975 that makes seven.
  const V seventies = titles("get_tracks_by_years", R"("debut":1970,"fin":1979)");
  // The tracks of the two Alpha albums must stay together, ordered by album id. Sorting by title,
  // disc and number alone would put "a2-1-1" between or before those of the other album.
  const V alphas = alpha_first_ ? V{"a1-1-3", "a1-2-1", "a2-1-1"} : V{"a2-1-1", "a1-1-3", "a1-2-1"};
  V expected{"blank", "loose"};
  expected.insert(expected.end(), alphas.begin(), alphas.end());
  expected.insert(expected.end(), {"z1", "z2"});
  ASSERT_EQ(seventies.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(seventies.begin(), seventies.begin() + 2), (std::set<std::string>{"blank", "loose"}));
  EXPECT_EQ(V(seventies.begin() + 2, seventies.end()), V(expected.begin() + 2, expected.end()));
  EXPECT_EQ(titles("get_tracks_by_years", R"("debut":1980,"fin":1980)"), V{"late"});
  EXPECT_EQ(titles("get_tracks_by_years", R"("debut":1979,"fin":1970)"), V{}) << "an upside-down span";

  // Decade 1970 of the mix must hold the same seven tracks as the span 1970 to 1979, so both
  // commands have to derive a track's year alike. Sets are compared because a mix has no fixed
  // order.
  std::set<std::string> mix;
  for (const auto& r : ok("get_mix_tracks", R"({"libraryId":)" + std::to_string(lib_) +
                                                R"(,"kind":"decennie","decennie":1970,"limit":200})"))
    mix.insert(r["title"].get<std::string>());
  EXPECT_EQ(mix, std::set<std::string>(seventies.begin(), seventies.end()));
  state_.pool->close();
  EXPECT_EQ(error("get_tracks_by_years", R"({"libraryId":1,"debut":1,"fin":2})"),
            std::string("get_tracks_by_years: ") + closed);
}

}  // namespace
