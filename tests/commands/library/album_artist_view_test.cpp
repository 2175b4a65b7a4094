// The library, album and artist views, called through the dispatcher and the
// program's command table, on a generated catalogue and rows added with SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>

#include "commands/library/catalogue_command_fixture.hpp"
#include "mapper/library/album_list_view.hpp"
#include "mapper/library/artist_detail_view.hpp"
#include "mapper/library/artist_list_view.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "repository/library/track_seed.hpp"

namespace {

using kal::platform::json::Json;
using namespace std::chrono_literals;

// The database layer's text for a missing row. Commands put their own prefix in front of it, so
// tests compare the prefix and this together.
constexpr const char* not_found = "no rows returned by a query that expected to return at least one row";

// Gives each test two kinds of data: a generated catalogue of two libraries for checks in bulk,
// and an empty library "Seeded" in which a test places its own rows and can state exact totals.
// The generated rows stay present, so a query that forgets its library condition picks up too
// much.
class ViewTest : public kal::test::CatalogueCommandTest {
 protected:
  ViewTest() : CatalogueCommandTest(60s) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    kal::test::CatalogueSpec spec;
    spec.libraries = 2;
    // 120 tracks over 12 albums make 10 tracks per album, a figure the album list test relies on.
    spec.tracks_per_library = 120;
    spec.albums_per_library = 12;
    spec.artists = 10;
    spec.featured_every = 3;
    spec.compilation_every = 5;
    // Adds a library-to-artist link that no track or album backs, so the lists can be shown to
    // leave it out.
    spec.stale_links_per_library = 1;
    cat_ = kal::test::generate_catalogue(*state_.pool, spec);
    gen_ = cat_.libraries[0].id;
    // Held in an optional because the seeder needs the pool and is therefore built during set-up,
    // not with the fixture.
    seed_.emplace(*state_.pool);
    lib_ = seed_->library("Seeded");
  }
  // Collects one string member from all rows, with JSON null written as "null" so that a missing
  // value keeps its place in the list.
  static std::vector<std::string> field(const Json& rows, const char* name) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r[name].is_null() ? "null" : r[name].get<std::string>());
    return out;
  }
  // Leaves the object open so that callers can add members: lib(7) + "}" gives {"libraryId":7}.
  // Forgetting the closing brace makes the body invalid JSON.
  std::string lib(std::int64_t id) const { return R"({"libraryId":)" + std::to_string(id); }
  // Adds a featured credit. The library is passed apart from the track, which lets a test record a
  // credit in one library for a track that belongs to another.
  void credit(const std::string& track, const std::string& artist, std::int64_t library) {
    sql("INSERT INTO library_track_artists (library_id, library_track_id, artist_id) VALUES (" +
        std::to_string(library) + ", " + q(track) + ", " + q(artist) + ")");
  }

  kal::test::Catalogue cat_;
  std::int64_t gen_ = 0, lib_ = 0;
  std::optional<kal::test::TrackSeeder> seed_;
};

TEST_F(ViewTest, GetLibraryAnswersTheRecordOrTheRowNotFoundText) {
  const Json library = ok("get_library", lib(gen_) + "}");
  // Compared as an ordered list, so moving a member in the record fails this test as well as
  // renaming one.
  EXPECT_EQ(keys(library),
            (std::vector<std::string>{"id", "profil_id", "name", "description", "cover", "position", "total_tracks",
                                      "total_albums", "total_artists", "is_default", "created_at", "updated_at",
                                      "server_id", "server_name"}));
  EXPECT_EQ(library["id"], gen_);
  EXPECT_EQ(library["total_tracks"], 120);
  // The generator's count of artists that something backs; the stale link is not part of it.
  EXPECT_EQ(library["total_artists"], cat_.libraries[0].live_artists);
  // The space before the colon belongs to the text of this command; the other commands tested here
  // have none.
  EXPECT_EQ(error("get_library", lib(999) + "}"), std::string("Failed to get library : ") + not_found);
}

TEST_F(ViewTest, AlbumsOfALibraryWithTheirTotalsAndTheCoverFilter) {
  const Json all = ok("get_albums", lib(gen_) + "}");
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(keys(all[0]), (std::vector<std::string>{"id", "library_id", "title", "title_normalized", "album_type",
                                                    "musicbrainz_id", "artist_id", "artist", "year", "genre",
                                                    "cover_url", "total_tracks", "total_duration", "notes",
                                                    "participation", "max_bits", "max_sample_rate", "created_at",
                                                    "updated_at"}));
  for (const Json& a : all) {
    EXPECT_EQ(a["total_tracks"], 10);
    // Participation has meaning in the list for one artist; in the list of a whole library it is
    // false throughout.
    EXPECT_EQ(a["participation"], false);
    EXPECT_GT(a["total_duration"].get<double>(), 0.0);
    EXPECT_TRUE(a["created_at"].get<std::string>().ends_with("Z"));
  }
  const auto normalized = field(all, "title_normalized");
  EXPECT_TRUE(std::is_sorted(normalized.begin(), normalized.end()));

  // The cover filter: NULL and "" count as missing.
  const auto& albums = cat_.libraries[0].albums;
  // Every album first gets a cover, then one loses it to NULL and another to an empty string. That
  // leaves exactly two without a cover, whatever the generator had set.
  sql("UPDATE library_albums SET cover_url = 'c.jpg' WHERE library_id = " + std::to_string(gen_));
  sql("UPDATE library_albums SET cover_url = NULL WHERE id = " + q(albums[1].id));
  sql("UPDATE library_albums SET cover_url = '' WHERE id = " + q(albums[2].id));
  // Absent, null and false all mean no filter and give the 12 albums; true gives the 2 without a
  // cover.
  const std::pair<const char*, std::size_t> filters[] = {
      {"}", 12}, {R"(,"missingCover":null})", 12}, {R"(,"missingCover":false})", 12}, {R"(,"missingCover":true})", 2}};
  for (const auto& [extra, size] : filters) EXPECT_EQ(ok("get_albums", lib(gen_) + extra).size(), size) << extra;
  const auto missing = field(ok("get_albums", lib(gen_) + R"(,"missingCover":true})"), "id");
  EXPECT_EQ(std::set<std::string>(missing.begin(), missing.end()), (std::set<std::string>{albums[1].id, albums[2].id}));
  // An unknown library is an empty list, not an error, unlike get_library with the same id.
  EXPECT_EQ(ok("get_albums", lib(999) + "}").dump(), "[]");
  // A number is not accepted as a boolean. Just the start of the message is compared, by searching
  // at position 0.
  EXPECT_EQ(error("get_albums", lib(gen_) + R"(,"missingCover":1})").rfind("invalid args `missingCover`", 0), 0u);
}

// The album list as one joined statement grouped by album: the answer must
// stay byte for byte what it gives.
constexpr const char* joined_albums_sql =
    "SELECT la.id AS id, la.library_id AS library_id, la.title AS title, la.title_normalized AS "
    "title_normalized, "
    "la.album_type AS album_type, la.musicbrainz_id AS musicbrainz_id, la.artist_id AS artist_id, "
    "a.name AS artist, la.year AS year, la.genre AS genre, la.cover_url AS cover_url, "
    "COUNT(lt.id) AS total_tracks, COALESCE(SUM(lt.duration), 0.0) AS total_duration, la.notes AS notes, "
    "MAX(lc.bits_per_sample) AS max_bits, MAX(COALESCE(lt.sample_rate, lc.sample_rate)) AS max_sample_rate, "
    "la.created_at AS created_at, la.updated_at AS updated_at "
    "FROM library_albums la INDEXED BY idx_la_library_id LEFT JOIN artists a ON a.id = la.artist_id "
    "LEFT JOIN library_tracks lt INDEXED BY idx_lt_album_id ON lt.library_album_id = la.id "
    "LEFT JOIN library_cache lc ON lc.id = lt.cache_id WHERE la.library_id = ?1 AND (?2 = 0 OR "
    "la.cover_url IS NULL OR la.cover_url = '') GROUP BY la.id ORDER BY la.title_normalized ASC";

// The artist list likewise, its track totals from a grouped union.
constexpr const char* joined_artists_sql =
    "SELECT a.id AS id, a.name AS name, COALESCE(album_stats.cnt, 0) AS total_albums, "
    "COALESCE(track_stats.cnt, 0) AS total_tracks, COALESCE(track_stats.dur, 0.0) AS total_duration, "
    "COALESCE(NULLIF(a.image_url, ''), cover.thumbnail_path) AS thumbnail_path "
    "FROM library_artists lart INNER JOIN artists a ON a.id = lart.artist_id "
    "LEFT JOIN (SELECT artist_id, COUNT(*) AS cnt FROM library_albums WHERE library_id = ?1 GROUP BY "
    "artist_id) "
    "album_stats ON album_stats.artist_id = a.id "
    "LEFT JOIN (SELECT artist_id, COUNT(*) AS cnt, COALESCE(SUM(duration), 0.0) AS dur FROM ("
    "SELECT lt.artist_id AS artist_id, lt.id AS track_id, lt.duration AS duration FROM library_tracks lt "
    "INDEXED BY idx_lt_library_artist WHERE lt.library_id = ?1 AND lt.artist_id IS NOT NULL "
    "UNION SELECT lta.artist_id, lt.id, lt.duration FROM library_track_artists lta "
    "INNER JOIN library_tracks lt INDEXED BY sqlite_autoindex_library_tracks_1 ON lt.id = "
    "lta.library_track_id "
    "WHERE lta.library_id = ?1) GROUP BY artist_id) track_stats ON track_stats.artist_id = a.id "
    "LEFT JOIN (SELECT lt.artist_id, lc.thumbnail_path FROM library_tracks lt INDEXED BY idx_lt_mix "
    "INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ?1 AND lc.thumbnail_path IS NOT NULL GROUP BY lt.artist_id) cover "
    "ON cover.artist_id = a.id "
    "WHERE lart.library_id = ?1 AND (COALESCE(album_stats.cnt, 0) > 0 OR COALESCE(track_stats.cnt, 0) > 0) "
    "ORDER BY a.name COLLATE NOCASE ASC";

// Runs the reference statements straight on the pool and compares their serialized rows with the
// commands' answers. Comparing text instead of values also catches differences in row order,
// member order and number formatting.
TEST_F(ViewTest, AlbumAndArtistListsAnswerWhatTheJoinedStatementGives) {
  // Edge rows beside the generated ones: a title shared by two owners, an
  // album whose durations sum differently in another order (0.3 + 0.2 + 0.1
  // is 0.6, 0.1 + 0.2 + 0.3 is not), an album of this library holding a
  // track of the other, tracks without duration, rate or cache entry.
  const auto first = seed_->artist("First"), second = seed_->artist("Second");
  // The second album is created under another title and then renamed, so two owners have an album
  // with the same title and the same sort key. The order of these two must then match the
  // reference as well.
  const auto shared_a = seed_->album(lib_, second, "Same"), shared_b = seed_->album(lib_, first, "Same b");
  sql("UPDATE library_albums SET title = 'Same', title_normalized = 'same', album_dir = '/other' WHERE id "
      "= " +
      q(shared_b));
  const auto tenths = seed_->album(lib_, first, "Tenths", "");
  // The insertion order is the point of the loop: the command has to add the durations in the same
  // order as the reference to reach the same last digit.
  for (double d : {0.3, 0.2, 0.1})
    seed_->track(lib_, {.title = "t", .artist_id = first, .album_id = tenths, .duration = d});
  // The reference joins tracks by album id alone, so this track of the generated library counts
  // towards the seeded album and its totals.
  seed_->track(gen_, {.title = "Visitor",
                      .artist_id = second,
                      .album_id = shared_a,
                      .duration = 12.25,
                      .bits_per_sample = 24});
  // Without a cache entry the outer join yields nulls for the cached columns, but the track itself
  // must still be counted.
  seed_->track(lib_, {.title = "Bare", .artist_id = second, .album_id = shared_b, .cache = false});
  // One third has no exact binary or short decimal form, which makes any difference in summing or
  // printing show up in the text.
  seed_->track(
      lib_,
      {.title = "Rate", .artist_id = first, .album_id = shared_b, .duration = 1.0 / 3, .sample_rate = 88200});
  credit(cat_.libraries[0].tracks[0].id, first, gen_);
  // Names equal but for case, a track credited to its own main artist, a
  // credit of this library on a track of the other.
  const auto upper = seed_->artist("First b");
  // Now "First" and "FIRST" are equal under the NOCASE order, so their relative place depends on
  // how ties come out.
  sql("UPDATE artists SET name = 'FIRST' WHERE id = " + q(upper));
  const auto own =
      seed_->track(lib_, {.title = "Own", .artist_id = upper, .duration = 0.1, .thumbnail_path = "/t/u.jpg"});
  seed_->track(lib_, {.title = "Own 2", .artist_id = upper, .duration = 0.2});
  // This artist is already the track's main artist. The union in the reference merges the two
  // identical rows, so the track and its 0.1 of duration count once.
  credit(own.id, upper, lib_);
  // The credit half of the reference filters on the library of the credit, not of the track, so
  // this foreign track counts for the artist in the seeded library.
  credit(cat_.libraries[1].tracks[0].id, second, lib_);
  // A credited track without a main artist, a featured credit on another
  // artist's track, and an artist with two thumbnails.
  const auto nobody = seed_->track(lib_, {.title = "Nobody", .duration = 2.5});
  credit(nobody.id, second, lib_);
  credit(own.id, first, lib_);
  // The artist now has thumbnails u.jpg and v.jpg, and the reference takes one from the group
  // without an aggregate. The command must settle on the same one.
  seed_->track(lib_, {.title = "Own 3", .artist_id = upper, .duration = 0.4, .thumbnail_path = "/t/v.jpg"});
  // The artist list starts from these links; an artist without one is absent however many tracks
  // name it.
  for (const auto& artist : {first, second, upper}) seed_->link_artist(lib_, artist);

  // Covers the generated library, the seeded one, the second generated one, which owns a track
  // credited elsewhere, and an id that does not exist.
  for (std::int64_t library : {gen_, lib_, cat_.libraries[1].id, std::int64_t{999}}) {
    for (bool missing : {false, true}) {
      // The binds follow the numbered parameters: the library is ?1 and the cover filter ?2, where
      // 0 switches the filter off.
      auto rows = kal::platform::db::Query(joined_albums_sql)
                      .bind(library)
                      .bind(missing)
                      .fetch_all<kal::mapper::library::AlbumListView>(
                          *state_.pool, kal::mapper::library::album_list_view_from_row);
      ASSERT_TRUE(rows) << rows.error().text();
      const std::string args = lib(library) + (missing ? R"(,"missingCover":true})" : "}");
      EXPECT_EQ(call("get_albums", args).value(), Json(*rows).dump()) << args;
    }
    auto artists = kal::platform::db::Query(joined_artists_sql)
                       .bind(library)
                       .fetch_all<kal::mapper::library::ArtistListView>(
                           *state_.pool, kal::mapper::library::artist_list_view_from_row);
    ASSERT_TRUE(artists) << artists.error().text();
    // The artist statement has no cover filter, so it is compared once per library, outside the
    // inner loop.
    EXPECT_EQ(call("get_artists", lib(library) + "}").value(), Json(*artists).dump()) << library;
  }
  const Json seeded = ok("get_albums", lib(lib_) + "}");
  EXPECT_EQ(field(seeded, "title"), (std::vector<std::string>{"Same", "Same", "Tenths"}));
  // An exact comparison: a sum taken as 0.1 + 0.2 + 0.3 gives 0.6000000000000001 and fails here.
  EXPECT_EQ(seeded[2]["total_duration"], 0.6);
}

TEST_F(ViewTest, AlbumRatesTotalsAndTitleOrderFromTheirTracks) {
  const auto owner = seed_->artist("Owner");
  const auto empty = seed_->album(lib_, owner, "Fall");
  const auto rates = seed_->album(lib_, owner, "Dawn", "/c/dawn.jpg");
  const auto accented = seed_->album(lib_, owner, "Éclat");
  // The sort key decides the order, not the title: "eclat" falls between "dawn" and "fall",
  // whereas the bytes of "É" would put the title after "Fall".
  sql("UPDATE library_albums SET title_normalized = 'eclat' WHERE id = " + q(accented));
  // The track's own rate goes before its cached one, so this track counts as 96000 and not 44100.
  // It has no duration.
  seed_->track(lib_, {.title = "Own rate", .artist_id = owner, .album_id = rates, .sample_rate = 96000,
                      .bits_per_sample = 24, .cache_sample_rate = 44100, .thumbnail_path = "/t/a.jpg"});
  // This track has no rate of its own and falls back to the cached 48000. The album's greatest
  // rate is then 96000, its greatest depth 24 out of 24 and 16, and its duration 60.5, with the
  // null of the other track skipped.
  seed_->track(lib_, {.title = "Cached rate", .artist_id = owner, .album_id = rates, .duration = 60.5,
                      .bits_per_sample = 16, .cache_sample_rate = 48000, .thumbnail_path = "/t/b.jpg"});
  seed_->track(lib_, {.title = "No duration", .artist_id = owner, .album_id = accented});

  const Json list = ok("get_albums", lib(lib_) + "}");
  EXPECT_EQ(field(list, "title"), (std::vector<std::string>{"Dawn", "Éclat", "Fall"}));
  EXPECT_EQ(list[0]["max_sample_rate"], 96000);
  EXPECT_EQ(list[0]["max_bits"], 24);
  EXPECT_EQ(list[0]["total_tracks"], 2);
  EXPECT_EQ(list[0]["total_duration"], 60.5);
  // A sum over nothing but null durations is null in SQL; the view has to turn it into 0.0.
  EXPECT_EQ(list[1]["total_duration"], 0.0);
  // An album without tracks stays in the list with zero totals, while its greatest depth and rate
  // stay null because there is no value to report.
  EXPECT_EQ(list[2]["total_tracks"], 0);
  EXPECT_EQ(list[2]["total_duration"], 0.0);
  EXPECT_TRUE(list[2]["max_bits"].is_null());
  EXPECT_TRUE(list[2]["max_sample_rate"].is_null());

  const Json detail = ok("get_album", R"({"libraryAlbumId":")" + rates + "\"}");
  // Compared with the list, the detail gains thumbnail_path and drops participation, max_bits and
  // max_sample_rate.
  EXPECT_EQ(keys(detail), (std::vector<std::string>{"id", "library_id", "title", "title_normalized", "album_type",
                                                    "musicbrainz_id", "artist_id", "artist", "year", "genre", "notes",
                                                    "cover_url", "thumbnail_path", "total_tracks", "total_duration",
                                                    "created_at", "updated_at"}));
  EXPECT_EQ(detail["artist"], "Owner");
  EXPECT_EQ(detail["cover_url"], "/c/dawn.jpg");
  // Both tracks have a cached thumbnail, a.jpg and b.jpg; the greatest text wins, which makes the
  // choice independent of row order.
  EXPECT_EQ(detail["thumbnail_path"], "/t/b.jpg") << "the greatest cached thumbnail";
  EXPECT_EQ(detail["total_tracks"], 2);
  EXPECT_EQ(detail["total_duration"], 60.5);
  const Json bare = ok("get_album", R"({"libraryAlbumId":")" + empty + "\"}");
  EXPECT_EQ(bare["total_tracks"], 0);
  EXPECT_EQ(bare["total_duration"], 0.0);
  EXPECT_TRUE(bare["thumbnail_path"].is_null());
  // The id alone selects, whatever the library; an unknown one is not found.
  EXPECT_EQ(ok("get_album", R"({"libraryAlbumId":")" + cat_.libraries[1].albums[0].id + "\"}")["library_id"],
            cat_.libraries[1].id);
  EXPECT_EQ(error("get_album", R"({"libraryAlbumId":"none"})"), std::string("Failed to get album: ") + not_found);
}

// X owns A and B and is credited on one track of Y's album C, so C belongs in the list but is
// marked as participation.
TEST_F(ViewTest, ArtistAlbumsOwnedFirstThenThoseItTakesPartIn) {
  const auto x = seed_->artist("X"), y = seed_->artist("Y");
  const auto a = seed_->album(lib_, x, "A"), b = seed_->album(lib_, x, "B"), c = seed_->album(lib_, y, "C");
  // B keeps no year, so A, the dated album, is expected ahead of it.
  sql("UPDATE library_albums SET year = 2001 WHERE id = " + q(a));
  seed_->track(lib_, {.title = "A1", .artist_id = x, .album_id = a});
  const auto c1 = seed_->track(lib_, {.title = "C1", .artist_id = y, .album_id = c});
  // X has no credit on this second track. It is there to show that the album's total covers the
  // whole album and not just the tracks that name X.
  seed_->track(lib_, {.title = "C2", .artist_id = y, .album_id = c});
  credit(c1.id, x, lib_);
  // A credit on an album of another library brings nothing in.
  const auto other = seed_->library("Other");
  const auto d = seed_->album(other, y, "D");
  // Credited in the library of its own track, so D may show up for X in that library but not in
  // the seeded one.
  credit(seed_->track(other, {.title = "D1", .artist_id = y, .album_id = d}).id, x, other);

  const Json albums = ok("get_albums_by_artist", lib(lib_) + R"(,"artistId":")" + x + "\"}");
  EXPECT_EQ(field(albums, "title"), (std::vector<std::string>{"A", "B", "C"}));
  std::vector<bool> participation;
  for (const Json& album : albums) {
    participation.push_back(album["participation"].get<bool>());
    // This list does not work out depth and rate and answers null for them.
    EXPECT_TRUE(album["max_bits"].is_null());
    EXPECT_TRUE(album["max_sample_rate"].is_null());
  }
  EXPECT_EQ(participation, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(albums[2]["total_tracks"], 2) << "every track of the album";
  // The same artist seen from the other library: D alone, through the credit.
  EXPECT_EQ(ok("get_albums_by_artist", lib(other) + R"(,"artistId":")" + x + "\"}").size(), 1u);
  EXPECT_EQ(ok("get_albums_by_artist", lib(lib_) + R"(,"artistId":"nobody"})").dump(), "[]");

  // Generated owners: their albums first, newest first; each album once.
  for (const std::string& artist : cat_.libraries[0].artist_ids) {
    const Json listed = ok("get_albums_by_artist", lib(gen_) + R"(,"artistId":")" + artist + "\"}");
    const auto ids = field(listed, "id");
    // An artist may own an album and also be credited on its tracks; a set as large as the list
    // shows that such an album is not repeated.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    // Turned into text because value() gives the query's result as a string.
    EXPECT_EQ(std::to_string(std::count_if(listed.begin(), listed.end(),
                                           [](const Json& j) { return !j["participation"].get<bool>(); })),
              value("SELECT COUNT(*) FROM library_albums WHERE library_id = " + std::to_string(gen_) +
                    " AND artist_id = " + q(artist)));
  }
}

TEST_F(ViewTest, ArtistsOfALibraryWithTheirCountsAndPictures) {
  // The names mix upper case, lower case and accented initials to pin down the sort order.
  const auto x = seed_->artist("Xavier"), y = seed_->artist("yann"), z = seed_->artist("Zoé"),
             w = seed_->artist("Éric"), v = seed_->artist("adam");
  for (const auto& artist : {x, y, z, w, v}) seed_->link_artist(lib_, artist);
  // An empty image_url must count as none, so that the picture falls back to a track's thumbnail.
  sql("UPDATE artists SET image_url = '' WHERE id = " + q(x));
  sql("UPDATE artists SET image_url = '/p/eric.jpg' WHERE id = " + q(w));
  const auto album = seed_->album(lib_, x, "Album");
  const auto t1 = seed_->track(lib_, {.title = "One", .artist_id = x, .album_id = album, .duration = 100.0,
                                      .thumbnail_path = "/t/one.jpg"});
  // A second link between the same track and artist; the total of one track and 100.0 below would
  // become 2 and 200.0 if it were counted again.
  credit(t1.id, x, lib_);  // main and credited: once
  credit(t1.id, y, lib_);  // y only credited
  seed_->track(lib_, {.title = "Two", .artist_id = w, .duration = 20.0});
  // Owning an album is enough to be listed, even with no tracks and no credits.
  seed_->album(lib_, v, "Only an album");
  // z is linked and named by nothing: a stale link.

  const Json list = ok("get_artists", lib(lib_) + "}");
  // NOCASE folds ASCII letters alone: "adam" comes before "Xavier" and "yann" after it, while
  // "Éric" starts with a byte above all ASCII letters and goes last. "Zoé" is missing because its
  // link is stale.
  EXPECT_EQ(field(list, "name"), (std::vector<std::string>{"adam", "Xavier", "yann", "Éric"}));
  EXPECT_EQ(keys(list[0]), (std::vector<std::string>{"id", "name", "total_albums", "total_tracks", "total_duration",
                                                     "thumbnail_path"}));
  EXPECT_EQ(list[0]["total_albums"], 1);
  EXPECT_EQ(list[0]["total_tracks"], 0);
  EXPECT_EQ(list[0]["total_duration"], 0.0);
  EXPECT_EQ(list[1]["id"], x);
  EXPECT_EQ(list[1]["total_tracks"], 1);
  EXPECT_EQ(list[1]["total_duration"], 100.0);
  EXPECT_EQ(list[1]["thumbnail_path"], "/t/one.jpg") << "an empty image_url falls back";
  EXPECT_EQ(list[2]["total_tracks"], 1);
  // In the list the picture comes from tracks whose main artist this is. The detail below is wider
  // and gives yann the thumbnail of the credited track.
  EXPECT_TRUE(list[2]["thumbnail_path"].is_null()) << "no picture from a track that only credits";
  EXPECT_EQ(list[3]["thumbnail_path"], "/p/eric.jpg");
  EXPECT_TRUE(list[0]["thumbnail_path"].is_null());

  // The detail: found by either id, the picture also from credited tracks.
  const Json by_artist = ok("get_artist", R"({"libraryArtistId":")" + y + "\"}");
  EXPECT_EQ(keys(by_artist), keys(list[0]));
  EXPECT_EQ(by_artist["thumbnail_path"], "/t/one.jpg");
  // The link row has an id of its own, different in meaning from the artist's; both must lead to
  // the same answer.
  const std::string link = value("SELECT id FROM library_artists WHERE artist_id = " + q(y));
  EXPECT_EQ(ok("get_artist", R"({"libraryArtistId":")" + link + "\"}"), by_artist);
  EXPECT_EQ(ok("get_artist", R"({"libraryArtistId":")" + x + "\"}")["total_tracks"], 1);
  EXPECT_EQ(error("get_artist", R"({"libraryArtistId":"none"})"), std::string("Failed to get artist: ") + not_found);
  // The artist exists but no library links to it, and the detail goes through the link, so it is
  // reported as not found.
  const auto unlinked = seed_->artist("Unlinked");
  EXPECT_EQ(error("get_artist", R"({"libraryArtistId":")" + unlinked + "\"}"),
            std::string("Failed to get artist: ") + not_found);
  EXPECT_EQ(ok("get_artists", lib(999) + "}").dump(), "[]");
}

// Recounts the generated artists with plain SQL instead of fixed figures, so the test follows the
// catalogue if its sizes change.
TEST_F(ViewTest, GeneratedArtistsCountInTheirLibraryAndAcrossLibraries) {
  const auto& generated = cat_.libraries[0];
  const Json list = ok("get_artists", lib(gen_) + "}");
  EXPECT_EQ(static_cast<std::int64_t>(list.size()), generated.live_artists) << "the stale link is left out";
  const std::string g = std::to_string(gen_);
  for (const Json& artist : list) {
    const std::string id = q(artist["id"].get<std::string>());
    // Main and credited tracks are joined by OR over single track rows, so a track that matches
    // both ways is counted once.
    const std::string tracks = value("SELECT COUNT(*) FROM library_tracks WHERE library_id = " + g +
                                     " AND (artist_id = " + id +
                                     " OR id IN (SELECT library_track_id FROM library_track_artists WHERE artist_id = " +
                                     id + "))");
    // Both sides are decimal text: dump() of an integer gives the same digits as the count read
    // from the database.
    EXPECT_EQ(artist["total_tracks"].dump(), tracks);
    EXPECT_EQ(artist["total_albums"].dump(),
              value("SELECT COUNT(*) FROM library_albums WHERE library_id = " + g + " AND artist_id = " + id));
    // The detail counts both libraries.
    const Json detail = ok("get_artist", R"({"libraryArtistId":)" + artist["id"].dump() + "}");
    // This count has no library condition, unlike the one for the list above.
    EXPECT_EQ(detail["total_albums"].dump(), value("SELECT COUNT(*) FROM library_albums WHERE artist_id = " + id));
    // The tracks of one library are part of those across libraries, so the detail can match the
    // list's figure or exceed it but not fall below it.
    EXPECT_GE(detail["total_tracks"].get<std::int64_t>(), artist["total_tracks"].get<std::int64_t>());
  }
}

// The detail's statement as first written: correlated sub-queries over
// every track through an OR.
constexpr const char* correlated_detail_sql =
    "SELECT a.id AS id, a.name AS name, "
    "(SELECT COUNT(*) FROM library_albums la2 WHERE la2.artist_id = a.id) AS total_albums, "
    "(SELECT COUNT(DISTINCT lt2.id) FROM library_tracks lt2 LEFT JOIN library_track_artists lta2 "
    "ON lta2.library_track_id = lt2.id AND lta2.artist_id = a.id "
    "WHERE lt2.artist_id = a.id OR lta2.artist_id IS NOT NULL) AS total_tracks, "
    "(SELECT COALESCE(SUM(lt3.duration), 0.0) FROM library_tracks lt3 LEFT JOIN library_track_artists lta3 "
    "ON lta3.library_track_id = lt3.id AND lta3.artist_id = a.id "
    "WHERE lt3.artist_id = a.id OR lta3.artist_id IS NOT NULL) AS total_duration, "
    "COALESCE(NULLIF(a.image_url, ''), (SELECT lc4.thumbnail_path FROM library_tracks lt4 "
    "INNER JOIN library_cache lc4 ON lc4.id = lt4.cache_id LEFT JOIN library_track_artists lta4 "
    "ON lta4.library_track_id = lt4.id AND lta4.artist_id = a.id "
    "WHERE (lt4.artist_id = a.id OR lta4.artist_id IS NOT NULL) AND lc4.thumbnail_path IS NOT NULL LIMIT 1)) "
    "AS thumbnail_path "
    "FROM library_artists lart INNER JOIN artists a ON a.id = lart.artist_id "
    "WHERE lart.id = ?1 OR a.id = ?1 LIMIT 1";

// Asks for the detail by every link id and every artist id and compares each answer with the
// correlated statement, whose OR accepts both kinds of id.
TEST_F(ViewTest, ArtistDetailAnswersAsTheCorrelatedStatement) {
  // Pictures of both kinds, and thumbnails on a share of the tracks.
  sql("UPDATE artists SET image_url = '' WHERE rowid % 3 = 0");
  // Together with the line above this makes three groups by rowid: remainder 0 has an empty
  // picture, 1 has a path of its own, and 2 keeps what the generator gave.
  sql("UPDATE artists SET image_url = '/p/' || rowid || '.jpg' WHERE rowid % 3 = 1");
  // One cache entry in four loses its thumbnail, so the search for a picture has to pass over
  // tracks without one.
  sql("UPDATE library_cache SET thumbnail_path = NULL WHERE id % 4 = 0");
  // All ids come back as one string separated by spaces and are split again by the stream below,
  // which works because the ids contain no spaces.
  const std::string ids = value(
      "SELECT group_concat(id, ' ') FROM (SELECT id FROM library_artists UNION ALL SELECT id FROM artists)");
  std::istringstream in(ids);
  int compared = 0;
  for (std::string id; in >> id; ++compared) {
    auto expected = kal::platform::db::Query(correlated_detail_sql)
                        .bind(id)
                        .fetch_optional<kal::mapper::library::ArtistDetailView>(
                            *state_.pool, kal::mapper::library::artist_detail_view_from_row)
                        .value();
    // An artist without a link in any library gives no row here, and the command must then answer
    // with its not-found error.
    if (!expected) {
      EXPECT_EQ(error("get_artist", Json{{"libraryArtistId", id}}.dump()),
                std::string("Failed to get artist: ") + not_found);
      continue;
    }
    // The ordered type keeps members in the order they are written, so the text comparison covers
    // the member order too.
    const nlohmann::ordered_json json = *expected;
    EXPECT_EQ(call("get_artist", Json{{"libraryArtistId", id}}.dump()).value(), json.dump()) << id;
  }
  // Guards against a loop that passes because it had nothing, or very little, to compare.
  EXPECT_GT(compared, 30);
}

TEST_F(ViewTest, FailuresCarryEachCommandsText) {
  // With the pool closed the commands fail at the database, past the reading of arguments, so the
  // errors are their own prefix followed by the pool's text.
  state_.pool->close();
  const std::pair<const char*, std::string> cases[] = {
      {"get_library", "Failed to get library : "},   {"get_albums", "Failed to get albums: "},
      {"get_albums_by_artist", "Failed to get artist albums: "}, {"get_album", "Failed to get album: "},
      {"get_artists", "Failed to get artists: "},    {"get_artist", "Failed to get artist: "},
  };
  // One body with every key these commands require; a command ignores the members it does not ask
  // for, so the same text serves all six.
  const std::string all = R"({"libraryId":1,"artistId":"a","libraryAlbumId":"a","libraryArtistId":"a"})";
  for (const auto& [command, text] : cases) EXPECT_EQ(error(command, all), text + closed) << command;
}

}  // namespace
