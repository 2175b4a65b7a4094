// get_library_stats through the dispatcher, on a catalogue made by the
// generator whose durations, sizes, formats, genres and plays the test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "commands/library/catalogue_command_fixture.hpp"

namespace {

// Two libraries are generated alike; the tests set up the first and ask for its statistics, and
// the second shows whether counts leak from one library into another.
class StatsCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = 120;
    spec.albums_per_library = 15;
    spec.artists = 16;
    spec.featured_every = 4;
    spec.stale_links_per_library = 3;
    spec.libraries = 2;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    // Kept as text because it is pasted into both SQL and JSON arguments.
    lib_ = std::to_string(cat_.libraries[0].id);
  }
  const kal::test::CatalogueLibrary& lib() const { return cat_.libraries[0]; }
  // Joins the cache ids of tracks first up to, but not including, last, ready for an SQL IN list;
  // rows 4 and 5 would give "4,5". The index is not checked, so last must not exceed the number of
  // tracks.
  std::string cache_ids(std::size_t first, std::size_t last) const {
    std::string ids;
    for (std::size_t i = first; i < last; ++i) ids += (ids.empty() ? "" : ",") + std::to_string(lib().tracks[i].cache_id);
    return ids;
  }
  Json stats(const std::string& id) { return ok("get_library_stats", R"({"libraryId":)" + id + "}"); }

  kal::test::Catalogue cat_;
  std::string lib_;
};

// Compared as text, so the order of the members counts, and so does the difference between 0.0 and
// 0: duration and average bit rate must remain floating-point numbers even when there is nothing
// to add up.
const char* const empty_stats =
    R"({"total_tracks":0,"total_albums":0,"total_artists":0,"total_genres":0,"total_duration_sec":0.0,)"
    R"("total_size_bytes":0,"avg_bitrate":0.0,"total_play_count":0,"formats":[],"top_genres":[],)"
    R"("top_artists":[],"top_played":[],"quality_hires":0,"quality_lossless":0,"quality_lossy":0})";

TEST_F(StatsCommandTest, EmptyAndUnknownLibrariesGiveZeros) {
  sql("INSERT INTO library (profil_id, name) VALUES (1, 'Vide')");
  EXPECT_EQ(stats(value("SELECT id FROM library WHERE name = 'Vide'")).dump(), empty_stats);
  EXPECT_EQ(stats("999").dump(), empty_stats);
}

TEST_F(StatsCommandTest, CountsLiveRowsWithCaseFoldedGenres) {
  const std::size_t n = lib().tracks.size();
  // Totals: 100.5 s per track but 10 without duration; size 1000; bit rates
  // 0, NULL, 1000 and 2000 in turn (mean 1500 over those that have one).
  sql("UPDATE library_tracks SET duration = 100.5, play_count = 0, "
      "bitrate = CASE rowid % 4 WHEN 0 THEN 0 WHEN 1 THEN NULL WHEN 2 THEN 1000 ELSE 2000 END "
      "WHERE library_id = " + lib_);
  // LIMIT without an order may pick any ten tracks, which does no harm because they share one
  // duration. With 120 tracks the total becomes 110 times 100.5, or 11055 seconds.
  sql("UPDATE library_tracks SET duration = NULL WHERE id IN (SELECT id FROM library_tracks WHERE library_id = " +
      lib_ + " LIMIT 10)");
  sql("UPDATE library_files SET size = 1000 WHERE library_id = " + lib_);
  // Drifted counters are never read.
  sql("UPDATE library SET total_tracks = 7, total_albums = 7, total_artists = 7; "
      "UPDATE library_albums SET total_tracks = 0; UPDATE library_artists SET total_tracks = 0");

  // Quality: {bits, format} given to tracks in turn, with the class each is.
  const struct {
    // bits and format are SQL literals, quotes included, so NULL can be pasted in the same way as
    // a text. A row with neither flag set counts as lossy: 24 bits or more is hi-res whatever the
    // format, while 16 bits is lossless for FLAC, ALAC and WAV in any case.
    const char* bits;
    const char* format;
    int hires, lossless;
  } quality[] = {
      {"24", "'FLAC'", 1, 0}, {"16", "'FLAC'", 0, 1}, {"16", "'MP3'", 0, 0}, {"NULL", "'FLAC'", 0, 0},
      {"32", "'MP3'", 1, 0},  {"16", "'alac'", 0, 1}, {"16", "'Wav'", 0, 1}, {"16", "'DSF'", 0, 0},
      {"16", "NULL", 0, 0},   {"16", "'wav'", 0, 1},
  };
  std::int64_t hires = 0, lossless = 0;
  std::map<std::string, std::int64_t> formats;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = quality[i % std::size(quality)];
    sql("UPDATE library_cache SET bits_per_sample = " + std::string(c.bits) + ", audio_format = " + c.format +
        " WHERE id = " + std::to_string(lib().tracks[i].cache_id));
    hires += c.hires;
    lossless += c.lossless;
    // Without a format, the file's extension names it.
    std::string f = c.format == std::string_view("NULL")
                        ? value("SELECT file_extension FROM library_tracks WHERE id = " + q(lib().tracks[i].id))
                        : std::string(c.format).substr(1, std::string(c.format).size() - 2);
    // Format names are merged by upper case, so "Wav" and "wav" both add to WAV, and an extension
    // standing in for an absent format joins the same count.
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char ch) { return std::toupper(ch); });
    ++formats[f];
  }

  // Genres: {spelling, tracks}; 12 keys, then one empty and one NULL genre.
  const std::pair<const char*, int> genres[] = {
      {"Rock", 5}, {"rock", 3}, {"ROCK", 1}, {"Électro", 2}, {"électro", 4}, {"Jazz", 8}, {"Folk", 7},
      {"Soul", 5}, {"soul", 5}, {"Pop", 4},  {"Metal", 3},   {"Funk", 2},   {"Blues", 11}, {"Dub", 1},
      {"Ska", 12}, {"Trip", 13}, {"", 1},
  };
  // The generated genres are cleared first, since the table below covers 87 of the 120 tracks and
  // the others would otherwise keep theirs and upset the counts.
  sql("UPDATE library_cache SET genre = NULL WHERE id IN (" + cache_ids(0, n) + ")");
  std::size_t at = 0;
  for (const auto& [genre, count] : genres) {
    // at runs on through the tracks, so no track is given two genres: Rock takes tracks 0 to 4,
    // rock 5 to 7 and ROCK 8, which together make the 9 expected for Rock.
    sql("UPDATE library_cache SET genre = " + q(genre) + " WHERE id IN (" + cache_ids(at, at + count) + ")");
    at += static_cast<std::size_t>(count);
  }
  // Plays: 12 tracks played 1 to 12 times.
  std::vector<std::string> played;
  // Tracks 7, 14 and so on up to 84 are played; the rest were set to 0 above. The ids are stored
  // by rising play count, so the most played track is the last in played.
  for (int p = 1; p <= 12; ++p) {
    const auto& t = lib().tracks[static_cast<std::size_t>(p * 7)];
    sql("UPDATE library_tracks SET play_count = " + std::to_string(p) + " WHERE id = " + q(t.id));
    played.push_back(t.id);
  }

  const Json s = stats(lib_);
  EXPECT_EQ(keys(s), (std::vector<std::string>{"total_tracks", "total_albums", "total_artists", "total_genres",
                                               "total_duration_sec", "total_size_bytes", "avg_bitrate",
                                               "total_play_count", "formats", "top_genres", "top_artists",
                                               "top_played", "quality_hires", "quality_lossless",
                                               "quality_lossy"}));
  const auto count = static_cast<std::int64_t>(n);
  EXPECT_EQ(s["total_tracks"], count);
  EXPECT_EQ(s["total_albums"], static_cast<std::int64_t>(lib().albums.size()));
  EXPECT_EQ(s["total_artists"], lib().live_artists) << "the stale links are not counted";
  EXPECT_EQ(s["total_genres"], 12);
  EXPECT_DOUBLE_EQ(s["total_duration_sec"].get<double>(), 100.5 * static_cast<double>(n - 10));
  EXPECT_EQ(s["total_size_bytes"], 1000 * count);
  // With 120 tracks on consecutive rowids, 30 have a rate of 1000 and 30 of 2000: 90000 over 60 is
  // 1500. Counting the 30 zeros as well would give 1000.
  EXPECT_DOUBLE_EQ(s["avg_bitrate"].get<double>(), 1500.0);
  // The sum of 1 to 12.
  EXPECT_EQ(s["total_play_count"], 78);
  EXPECT_EQ(s["quality_hires"], hires);
  EXPECT_EQ(s["quality_lossless"], lossless);
  // Lossy is what remains. The ten quality rows go round twelve times over 120 tracks, with two
  // hi-res and four lossless in each round: 24, 48 and 48.
  EXPECT_EQ(s["quality_lossy"], count - hires - lossless);

  std::vector<std::pair<std::string, std::int64_t>> expected_formats(formats.begin(), formats.end());
  // The map hands the formats over in name order, and a stable sort by count keeps that order
  // among equals, so ties are expected by name.
  std::stable_sort(expected_formats.begin(), expected_formats.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  ASSERT_EQ(s["formats"].size(), expected_formats.size());
  for (std::size_t i = 0; i < expected_formats.size(); ++i) {
    EXPECT_EQ(s["formats"][i]["name"], expected_formats[i].first);
    EXPECT_EQ(s["formats"][i]["count"], expected_formats[i].second);
  }

  // Most tracks first; "Soul" wins its tie against "soul", "électro" has more tracks than "Électro".
  EXPECT_EQ(s["top_genres"].dump(),
            R"([{"name":"Trip","count":13},{"name":"Ska","count":12},{"name":"Blues","count":11},)"
            R"({"name":"Soul","count":10},{"name":"Rock","count":9},{"name":"Jazz","count":8},)"
            R"({"name":"Folk","count":7},{"name":"électro","count":6},{"name":"Pop","count":4},)"
            R"({"name":"Metal","count":3}])");

  // Artists: one per (artist, track) pair of main artists and track links; ties by name.
  std::map<std::string, std::set<std::string>> pairs;
  for (const auto& t : lib().tracks) {
    // A set of track ids per artist, so a track naming the same artist as main and featured counts
    // once for that artist.
    pairs[t.artist_id].insert(t.id);
    if (t.featured_artist_id) pairs[*t.featured_artist_id].insert(t.id);
  }
  std::vector<std::pair<std::string, std::int64_t>> artists;
  for (const auto& [id, tracks] : pairs)
    artists.emplace_back(value("SELECT name FROM artists WHERE id = " + q(id)), static_cast<std::int64_t>(tracks.size()));
  std::sort(artists.begin(), artists.end(),
            [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
  // The statistics list ten artists at most, so the reference list is cut after sorting; cutting
  // earlier could drop an artist with many tracks.
  artists.resize(std::min<std::size_t>(artists.size(), 10));
  ASSERT_EQ(s["top_artists"].size(), artists.size());
  for (std::size_t i = 0; i < artists.size(); ++i) {
    EXPECT_EQ(s["top_artists"][i]["name"], artists[i].first);
    EXPECT_EQ(s["top_artists"][i]["count"], artists[i].second);
  }

  // The ten most played, with the credit and thumbnail of their cache row.
  ASSERT_EQ(s["top_played"].size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    const Json& p = s["top_played"][i];
    // The list is read from its end: i = 0 is played[11] with 12 plays and i = 9 is played[2] with
    // 3, so the tracks played once and twice do not appear.
    const std::string& id = played[11 - i];
    EXPECT_EQ(keys(p), (std::vector<std::string>{"title", "artist", "play_count", "thumbnail_path"}));
    EXPECT_EQ(p["play_count"], static_cast<std::int64_t>(12 - i));
    EXPECT_EQ(p["title"], value("SELECT title FROM library_tracks WHERE id = " + q(id)));
    EXPECT_EQ(p["artist"], value("SELECT lc.artist FROM library_tracks lt JOIN library_cache lc ON lc.id = "
                                 "lt.cache_id WHERE lt.id = " + q(id)));
    const std::string thumb = value("SELECT lc.thumbnail_path FROM library_tracks lt JOIN library_cache lc ON "
                                    "lc.id = lt.cache_id WHERE lt.id = " + q(id));
    if (thumb == "NULL")
      EXPECT_TRUE(p["thumbnail_path"].is_null());
    else
      EXPECT_EQ(p["thumbnail_path"], thumb);
  }

  // The second library is untouched by all this.
  const Json other = stats(std::to_string(cat_.libraries[1].id));
  // The counters set to 7 above were set in this library too, so the right number here must again
  // come from counting rows.
  EXPECT_EQ(other["total_tracks"], static_cast<std::int64_t>(cat_.libraries[1].tracks.size()));
  EXPECT_EQ(other["total_artists"], cat_.libraries[1].live_artists);
}

TEST_F(StatsCommandTest, MissingValuesCountAsZero) {
  // No track has a duration, and the bit rates are all 0 or NULL, so there is nothing to add or to
  // average. The dumps must still read 0.0, neither null nor a whole number.
  sql("UPDATE library_tracks SET duration = NULL, bitrate = CASE WHEN rowid % 2 = 0 THEN 0 ELSE NULL END");
  const Json s = stats(lib_);
  EXPECT_EQ(s["total_duration_sec"].dump(), "0.0");
  EXPECT_EQ(s["avg_bitrate"].dump(), "0.0");
}

TEST_F(StatsCommandTest, OnlyTheTotalsFailTheCall) {
  EXPECT_EQ(error("get_library_stats", R"({"libraryId":"1"})"),
            "invalid args `libraryId` for command `get_library_stats`: invalid type: string \"1\", expected i64");
  // A lost column fails the genre count and list only.
  sql("ALTER TABLE library_tracks RENAME COLUMN cache_genre TO cache_genre_x");
  // The call still answers: the genre count falls back to 0 and the genre list to an empty array,
  // while the other figures come from statements that do not need the lost column.
  const Json s = stats(lib_);
  EXPECT_EQ(s["total_tracks"], static_cast<std::int64_t>(lib().tracks.size()));
  EXPECT_EQ(s["total_genres"], 0);
  EXPECT_EQ(s["top_genres"], Json::array());
  EXPECT_FALSE(s["formats"].empty());
  // With the pool closed the totals themselves cannot be read, and the whole call fails with its
  // own prefix.
  state_.pool->close();
  EXPECT_EQ(error("get_library_stats", R"({"libraryId":1})"), std::string("stats: ") + closed);
}

}  // namespace
