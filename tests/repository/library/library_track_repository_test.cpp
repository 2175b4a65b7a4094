// The track repository on migrated database files: the track row as the
// track view select reads it, the inserts and updates, the library list with
// its pages, sorts, filters and letter index, the track detail and the row
// readers of the catalogue queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "migrations/migrations_support.hpp"
#include "platform/db/row.hpp"
#include "platform/json/text.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/library/track_rows.hpp"
#include "repository/library/track_seed.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace json = kal::platform::json;
using kal::mapper::library::LetterOffset;
using kal::mapper::library::TrackListView;
using kal::repository::library::LibraryTrackCreate;
using kal::repository::library::LibraryTrackRepository;
using kal::repository::library::TrackFilters;
using kal::test::exec;
using kal::test::text_of;
using kal::test::TrackSeed;
using Opt = std::optional<std::string>;

// Gives each test its own database with two profiles and a seeder for rows. The helpers throw on a
// failed call, so a test can use their results directly and a database error still ends it with
// its text.
class TrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    exec(*pool_, "INSERT INTO profil (id, name) VALUES (2, 'P2')");
    // The seeder needs an open pool, which exists only from here on, hence the optional member.
    seeder_.emplace(*pool_);
  }
  void TearDown() override { pool_->close(); }

  // Called with a library and a range only, it asks for the default sort without filters. A
  // negative limit asks for all rows. The total counts the rows that match the filters, whatever
  // the range, and is handed out only if a pointer is given.
  std::vector<TrackListView> page(std::int64_t lib, std::int64_t offset, std::int64_t limit, Opt sort_by = {},
                                  Opt sort_dir = {}, const TrackFilters& f = {}, std::int64_t* total = nullptr) {
    auto p = LibraryTrackRepository::find_tracks_paginated(*pool_, lib, offset, limit, sort_by, sort_dir, f);
    if (!p) throw std::runtime_error(p.error().text());
    if (total) *total = p->total;
    return std::move(p->tracks);
  }
  // Reads one track through the same query as the lists, so joined names and fallback values are
  // those a list would show. Anything but exactly one row throws.
  TrackListView view(const std::string& id) {
    auto v = LibraryTrackRepository::find_views_by_ids(*pool_, std::vector<std::string>{id}).value();
    if (v.size() != 1) throw std::runtime_error("no view of " + id);
    return v[0];
  }
  static std::vector<std::string> titles(const std::vector<TrackListView>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.title);
    return out;
  }

  kal::test::TrackSeeder& seed() { return *seeder_; }

  // Members are destroyed in reverse order: first the seeder, then the pool it was built on, and
  // last the directory with the database file.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  std::optional<kal::test::TrackSeeder> seeder_;
};

// A track's id: the time-ordered UUID form.
bool is_uuid_v7(const std::string& id) {
  // Accepts the canonical text form only: 36 characters with dashes at indices 8, 13, 18 and 23
  // and lowercase hex digits elsewhere. An uppercase id is refused, which matters because lookups
  // compare ids exactly.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Index 14 is the version digit. Index 19 holds the variant, whose two top bits are 10, which
  // leaves the digits 8, 9, a and b.
  return id[14] == '7' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST_F(TrackTest, InsertMakesAUuidRowAndCountsItOnce) {
  const auto lib = seed().library("A");
  const auto artist = seed().artist("Nina");
  seed().link_artist(lib, artist);
  const auto album = seed().album(lib, artist, "Album");
  const auto t = seed().track(lib, {.title = "Un", .artist_id = artist, .album_id = album, .rating = 4.5});
  EXPECT_TRUE(is_uuid_v7(t.id)) << t.id;
  EXPECT_EQ(t.title, "Un");
  EXPECT_EQ(t.play_count, 0);
  EXPECT_FALSE(t.favorite);
  EXPECT_EQ(t.last_played_at, std::nullopt);
  EXPECT_EQ(t.rating, 4.5);
  EXPECT_EQ(t.created_at, t.updated_at);
  // Joins three stored counters into one text, those of the library, the album and the artist
  // link. The subqueries on albums and artists have no WHERE, which works because this test has a
  // single row in each of the two tables.
  const std::string counters = "SELECT (SELECT total_tracks FROM library WHERE id = " + std::to_string(lib) +
                               ") || '/' || (SELECT total_tracks FROM library_albums) || '/' || "
                               "(SELECT total_tracks FROM library_artists)";
  EXPECT_EQ(text_of(*pool_, counters), "1/1/1");

  // A second insert for the same file is not an error. It returns the row already there, with its
  // id, title and rating, and drops the new values. The counters must not move either, or a
  // repeated insert would count one track twice.
  LibraryTrackCreate again;
  again.library_id = lib;
  again.file_id = t.file_id;
  again.title = "Autre";
  again.title_normalized = "autre";
  again.rating = 1.0;
  const auto second = LibraryTrackRepository::insert_library_track(*pool_, again).value();
  EXPECT_EQ(second.id, t.id);
  EXPECT_EQ(second.title, "Un");
  EXPECT_EQ(second.rating, 4.5);
  EXPECT_EQ(second.artist_id, artist);
  EXPECT_EQ(text_of(*pool_, counters), "1/1/1");
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_tracks"), "1");
}

TEST_F(TrackTest, SetArtistChangesOnlyTheArtist) {
  const auto lib = seed().library("A");
  const auto a = seed().artist("A"), b = seed().artist("B");
  const auto t = seed().track(lib, {.artist_id = a});
  // An unknown track id is a success that changes nothing, as an UPDATE without a matching row is.
  ASSERT_TRUE(LibraryTrackRepository::set_artist(*pool_, "no-such-track", b).has_value());
  ASSERT_TRUE(LibraryTrackRepository::set_artist(*pool_, t.id, b).has_value());
  const auto v = view(t.id);
  EXPECT_EQ(v.artist_id, b);
  EXPECT_EQ(v.artist, "B");
  // Changing the artist leaves the modification time as it was.
  EXPECT_EQ(v.updated_at, t.updated_at);
}

TEST_F(TrackTest, ViewsByIdsAndByFileId) {
  const auto lib = seed().library("A");
  const auto t1 = seed().track(lib, {.title = "Un"});
  const auto t2 = seed().track(lib, {.title = "Deux"});
  EXPECT_TRUE(LibraryTrackRepository::find_views_by_ids(*pool_, {}).value().empty());
  // One id is repeated and one does not exist. The result has a row per distinct track found, so
  // its size cannot be matched to the input by index. The ids are compared as a set because no
  // order is asserted.
  const std::vector<std::string> ids = {t1.id, "missing", t2.id, t1.id};
  auto views = LibraryTrackRepository::find_views_by_ids(*pool_, ids).value();
  std::set<std::string> found;
  for (const auto& v : views) found.insert(v.id);
  EXPECT_EQ(views.size(), 2u);
  EXPECT_EQ(found, (std::set<std::string>{t1.id, t2.id}));

  // A file without a track is a valid state: the call succeeds and holds an empty optional, unlike
  // find_track_by_id, which reports an absent row as an error.
  const auto lonely = seed().file(lib, "/m/lonely.flac", std::nullopt);
  EXPECT_EQ(LibraryTrackRepository::find_track_view_by_file_id(*pool_, lonely).value(), std::nullopt);
  const auto by_file = LibraryTrackRepository::find_track_view_by_file_id(*pool_, t2.file_id).value();
  ASSERT_TRUE(by_file.has_value());
  EXPECT_EQ(by_file->id, t2.id);
  EXPECT_EQ(by_file->title, "Deux");
}

TEST_F(TrackTest, TrackRowFallsBackAndReadsNullsAsEmpty) {
  const auto lib = seed().library("A");
  const auto nina = seed().artist("Nina"), solo = seed().artist("Solo");
  const auto nina_link = seed().link_artist(lib, nina);
  const auto album = seed().album(lib, nina, "Album");

  // Without a cache row, the format, genre, cover and scan time have no source and stay empty,
  // while the numbers, duration and bitrate come from the track's own columns.
  const auto bare = seed().track(lib, {.artist_id = nina, .track_number = 3, .disc_number = 2, .duration = 100.0,
                                       .bitrate = 320, .sample_rate = 48000, .cache = false});
  auto v = view(bare.id);
  EXPECT_EQ(v.genre, std::nullopt);
  EXPECT_EQ(v.bits_per_sample, std::nullopt);
  EXPECT_EQ(v.audio_format, std::nullopt);
  EXPECT_EQ(v.thumbnail_path, std::nullopt);
  EXPECT_EQ(v.last_scanned_at, std::nullopt);
  EXPECT_EQ(v.duration, 100.0);
  EXPECT_EQ(v.bitrate, 320);
  EXPECT_EQ(v.sample_rate, 48000);
  EXPECT_EQ(v.track_number, 3);
  EXPECT_EQ(v.disc_number, 2);
  EXPECT_EQ(v.artist_id, nina);
  EXPECT_EQ(v.library_artist_id, nina_link);
  EXPECT_EQ(v.album_id, std::nullopt);

  // The reverse case: the track has no number, duration or bitrate of its own, so the cache row
  // supplies 5, 61.5 and 900.
  const auto cached = seed().track(lib, {.album_id = album, .cache_track_number = 5, .cache_duration = 61.5,
                                         .cache_bitrate = 900, .thumbnail_path = "/thumbs/a.jpg"});
  exec(*pool_, "UPDATE library_tracks SET disc_number = NULL WHERE id = '" + cached.id + "'");
  v = view(cached.id);
  EXPECT_EQ(v.track_number, 5) << "the cache's number";
  EXPECT_EQ(v.disc_number, 1);
  EXPECT_EQ(v.duration, 61.5);
  EXPECT_EQ(v.bitrate, 900);
  EXPECT_EQ(v.sample_rate, 44100);
  // The album belongs to Nina, but a track without an artist does not inherit the album's one.
  EXPECT_EQ(v.artist_id, std::nullopt);
  EXPECT_EQ(v.artist, std::nullopt);
  EXPECT_EQ(v.library_artist_id, std::nullopt);
  EXPECT_EQ(v.album_id, album);
  EXPECT_EQ(v.album, "Album");
  EXPECT_EQ(v.thumbnail_path, "/thumbs/a.jpg");
  EXPECT_TRUE(v.last_scanned_at.has_value());

  // Solo exists as an artist but was never linked to this library, so the name resolves and the
  // library link stays empty.
  const auto unlinked = seed().track(lib, {.artist_id = solo});
  // These four fields are not optional in the view, so NULL has to become an empty string, 0 or
  // false instead of failing the read.
  exec(*pool_, "UPDATE library_files SET extension = NULL, size = NULL, is_available = NULL, status = NULL "
               "WHERE id = '" + unlinked.file_id + "'");
  v = view(unlinked.id);
  EXPECT_EQ(v.artist, "Solo");
  EXPECT_EQ(v.library_artist_id, std::nullopt);
  EXPECT_EQ(v.extension, "");
  EXPECT_EQ(v.size, 0);
  EXPECT_FALSE(v.is_available);
  EXPECT_EQ(v.status, "");

  // SQLite stores 64-bit integers, while the field takes 32 bits, up to 2147483647. The value is
  // one above that. One bad row fails the whole call, even though the other track asked for is
  // readable.
  exec(*pool_, "UPDATE library_tracks SET track_number = 2147483648 WHERE id = '" + bare.id + "'");
  auto failed = LibraryTrackRepository::find_views_by_ids(*pool_, std::vector<std::string>{bare.id, cached.id});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(),
            "error occurred while decoding column \"track_number\": value 2147483648 out of range for a 32-bit "
            "integer");
}

TEST_F(TrackTest, TrackRowReaderHasNoDefaults) {
  struct Case {
    const char* sql;
    const char* error;
  };
  // The reader looks columns up by name and fails on the first one it cannot find. The first query
  // has an id but no path. The second has the plain columns of both tables but not
  // library_artist_id, which the full select adds.
  static const Case cases[] = {
      {"SELECT 'x' AS id", "error occurred while decoding column \"path\": no such column in the result"},
      {"SELECT lt.*, lf.* FROM library_tracks lt JOIN library_files lf ON lf.id = lt.file_id",
       "error occurred while decoding column \"library_artist_id\": no such column in the result"},
  };
  const auto lib = seed().library("A");
  // The second query needs a row in the tables, as the reader runs per row and an empty result
  // would succeed.
  seed().track(lib, {});
  for (const Case& c : cases) {
    auto r = db::Query(c.sql).fetch_all<TrackListView>(*pool_, kal::repository::library::track_list_view_from_row);
    ASSERT_FALSE(r.has_value()) << c.sql;
    EXPECT_EQ(r.error().text(), c.error) << c.sql;
  }
  // Builds the full select without a WHERE, so all columns are present and the NULL date is the
  // only thing left to fail on. Dates have no fallback value, unlike the file columns above.
  const std::string null_date = std::string(kal::repository::library::TRACK_VIEW_SELECT) + "\n" +
                                std::string(kal::repository::library::TRACK_VIEW_FROM);
  exec(*pool_, "UPDATE library_tracks SET updated_at = NULL");
  auto r = db::Query(null_date).fetch_all<TrackListView>(*pool_, kal::repository::library::TrackListViewReader{});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text().find("\"updated_at\""), std::string::npos) << r.error().text();
}

TEST_F(TrackTest, WholeLibraryLeavesTagsOutAndSortsBytewise) {
  const auto lib = seed().library("A");
  const auto empty = seed().library("B");
  const auto alpha = seed().artist("Alpha"), zed = seed().artist("Zed"), small = seed().artist("alphabet");
  const std::string tags = R"({"title":"x"})";
  // Seeded in roughly reverse order, so insertion order cannot pass for the sort. Tracks without
  // an artist come first, then artists by bytes, then track numbers. "Zed" precedes "alphabet"
  // because uppercase letters have lower codes; a caseless sort would give 0, 1a, 1b, 3, 2.
  seed().track(lib, {.title = "3", .artist_id = small, .tags = tags});
  seed().track(lib, {.title = "2", .artist_id = zed, .tags = tags});
  seed().track(lib, {.title = "0", .tags = tags});
  seed().track(lib, {.title = "1b", .artist_id = alpha, .track_number = 2, .tags = tags});
  seed().track(lib, {.title = "1a", .artist_id = alpha, .track_number = 1, .tags = tags});

  EXPECT_TRUE(LibraryTrackRepository::find_tracks_by_library(*pool_, empty).value().empty());
  const auto rows = LibraryTrackRepository::find_tracks_by_library(*pool_, lib).value();
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"0", "1a", "1b", "2", "3"}));
  // The rows do have tags stored, so an empty field shows that this query leaves them out.
  for (const auto& r : rows) EXPECT_EQ(r.tags, std::nullopt) << r.title;

  std::vector<std::string> streamed;
  // The callback's return value says whether to go on. It returns false on the second row, after
  // having stored it, and an early stop still counts as success.
  ASSERT_TRUE(LibraryTrackRepository::for_each_track_of_library(*pool_, lib, [&](const TrackListView& v) {
                streamed.push_back(v.title);
                return streamed.size() < 2;
              }).has_value());
  EXPECT_EQ(streamed, (std::vector<std::string>{"0", "1a"})) << "stops when asked";
}

// ASCII case folding, as COLLATE NOCASE does.
std::string folded(const Opt& s) {
  // An absent value folds to the empty string, so the two compare equal. Bytes outside A to Z stay
  // as they are, including those of accented letters.
  std::string out = s.value_or("");
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Adds a generated catalogue of two libraries with 240 tracks each. The tests query the first, so
// a total of 240 also shows that nothing leaks in from the second.
class CatalogueTest : public TrackTest {
 protected:
  void SetUp() override {
    // The base must run first, since it opens the pool that the generator writes to.
    TrackTest::SetUp();
    kal::test::CatalogueSpec spec;
    spec.libraries = 2;
    spec.tracks_per_library = 240;
    spec.albums_per_library = 20;
    spec.artists = 15;
    spec.seed = 11;
    cat_ = kal::test::generate_catalogue(*pool_, spec);
    lib_ = cat_.libraries[0].id;
  }
  kal::test::Catalogue cat_;
  std::int64_t lib_ = 0;
};

TEST_F(CatalogueTest, PagesAddUpToTheWholeList) {
  std::int64_t total = 0;
  for (const Opt& sort : {Opt("path"), Opt("created_at")}) {
    for (const Opt& dir : {Opt(), Opt("desc")}) {
      const auto all = page(lib_, 0, -1, sort, dir, {}, &total);
      EXPECT_EQ(total, 240);
      ASSERT_EQ(all.size(), 240u) << "a negative limit is no limit";
      std::vector<std::string> joined;
      // Pages start at 0, 70, 140 and 210 and hold 70, 70, 70 and 30 rows. They join into the full
      // list only if rows with equal sort keys have a fixed order; otherwise a row could show up
      // on two pages or on none.
      for (std::int64_t offset = 0; offset < 240; offset += 70)
        for (const auto& v : page(lib_, offset, 70, sort, dir)) joined.push_back(v.id);
      std::vector<std::string> ids;
      for (const auto& v : all) ids.push_back(v.id);
      EXPECT_EQ(joined, ids) << *sort;
      if (sort == Opt("path")) {
        // The order is checked with ASCII case folded and in both directions. Here dir is either
        // absent or "desc", so its mere presence selects the comparison.
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [&](const auto& a, const auto& b) {
          return dir ? folded(b.path) < folded(a.path) : folded(a.path) < folded(b.path);
        }));
      }
    }
  }
  // A range that selects nothing, by a zero limit or an offset past the end, still reports the
  // full total, so a caller can tell an empty page from an empty library.
  EXPECT_TRUE(page(lib_, 0, 0, {}, {}, {}, &total).empty());
  EXPECT_EQ(total, 240);
  EXPECT_TRUE(page(lib_, 1000, 50, {}, {}, {}, &total).empty());
  EXPECT_EQ(total, 240);
  EXPECT_EQ(page(lib_, 230, 50).size(), 10u);
}

TEST_F(CatalogueTest, EverySortKeyRuns) {
  // The last entries are not plain keys: a custom tag with an empty name, a key in the wrong case
  // and an unknown one. They must give a complete list too, not an error.
  static const char* keys[] = {
      "title",      "artist",       "album",     "album_artist", "genre",           "year",     "audio_format",
      "extension",  "filename",     "path",      "duration",     "rating",          "play_count", "track_number",
      "index",      "disc_number",  "bitrate",   "sample_rate",  "bits_per_sample", "channels", "file_size",
      "created_at", "date",         "last_played_at", "quality", "tag:custom:MOOD", "tag:custom:", "tag:genre",
      "tag:bpm",    "Title",        "bogus"};
  for (const char* key : keys) {
    for (const Opt& dir : {Opt(), Opt("desc")}) {
      std::int64_t total = 0;
      auto rows = page(lib_, 0, -1, Opt(key), dir, {}, &total);
      // A join added for a sort key could drop tracks without a match or repeat those with
      // several. The exact count rules out both.
      EXPECT_EQ(rows.size(), 240u) << key;
      EXPECT_EQ(total, 240) << key;
    }
  }
}

// A custom tag's value from the tags JSON, or none.
Opt custom_tag(const TrackListView& v, const std::string& name) {
  // Needs rows that carry their tags, which pages do and find_tracks_by_library does not; on an
  // absent value the call to value() throws. The custom tags are an array of name and value pairs,
  // and the first pair with the name wins.
  const auto j = json::parse(v.tags.value()).value();
  for (const auto& pair : j["custom_tags"])
    if (pair[0] == name) return pair[1].get<std::string>();
  return std::nullopt;
}

TEST_F(CatalogueTest, SortOrders) {
  auto all = page(lib_, 0, -1, Opt("title"));
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const auto& a, const auto& b) { return a.title_normalized < b.title_normalized; }));

  all = page(lib_, 0, -1, Opt("rating"), Opt("desc"));
  auto first_unrated = std::find_if(all.begin(), all.end(), [](const auto& v) { return !v.rating; });
  // Makes sure there are rated tracks before the unrated ones. Without them the order check would
  // compare nothing and the access to the first rating further down would have no value.
  ASSERT_NE(first_unrated, all.begin());
  EXPECT_TRUE(std::all_of(first_unrated, all.end(), [](const auto& v) { return !v.rating; })) << "unrated last";
  EXPECT_TRUE(std::is_sorted(all.begin(), first_unrated,
                             [](const auto& a, const auto& b) { return *a.rating > *b.rating; }));
  EXPECT_EQ(*all.front().rating, 5.0);

  all = page(lib_, 0, -1, Opt("quality"));
  // Bit depth decides first and the sample rate breaks ties: 24 bits at 44100 Hz give 24,044,100,
  // above 16 bits at 96000 Hz with 16,096,000. Absent values count as 0.
  auto quality = [](const TrackListView& v) {
    return std::int64_t{v.bits_per_sample.value_or(0)} * 1'000'000 + v.sample_rate.value_or(0);
  };
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [&](const auto& a, const auto& b) { return quality(a) < quality(b); }));
  // A list of equal values would count as sorted too, so the two ends must differ.
  EXPECT_LT(quality(all.front()), quality(all.back()));

  all = page(lib_, 0, -1, Opt("tag:custom:MOOD"));
  // Splits the list at the first track with the tag. Both parts must be non-empty, and no track
  // without the tag may follow, before the values in the second part are compared with case
  // folded.
  auto with_mood = std::find_if(all.begin(), all.end(), [](const auto& v) { return custom_tag(v, "MOOD"); });
  ASSERT_NE(with_mood, all.begin()) << "tracks without the tag come first";
  ASSERT_NE(with_mood, all.end());
  EXPECT_TRUE(std::all_of(with_mood, all.end(), [](const auto& v) { return custom_tag(v, "MOOD").has_value(); }));
  EXPECT_TRUE(std::is_sorted(with_mood, all.end(), [](const auto& a, const auto& b) {
    return folded(custom_tag(a, "MOOD")) < folded(custom_tag(b, "MOOD"));
  }));

  const auto asc = page(lib_, 0, -1, Opt("path"));
  std::vector<std::string> a, b;
  for (const auto& v : asc) a.push_back(v.id);
  // Any other spelling than lowercase "desc" is accepted and sorts ascending.
  for (const auto& v : page(lib_, 0, -1, Opt("path"), Opt("DESC"))) b.push_back(v.id);
  EXPECT_EQ(a, b) << "only \"desc\" sorts descending";
  std::vector<std::string> d, t;
  // A key in the wrong case is treated like an unknown one and yields the default order, not the
  // order by title.
  for (const auto& v : page(lib_, 0, -1, Opt("Title"))) t.push_back(v.id);
  for (const auto& v : page(lib_, 0, -1)) d.push_back(v.id);
  EXPECT_EQ(t, d) << "sort keys are compared exactly";
}

// Albums whose tracks went in out of order (discs, numbers, two tracks with
// one number): under the artist and album orders each album plays in its
// page's order (disc, track, path) whichever way the groups run, and pages
// of three, across album boundaries, join into the same list.
TEST_F(TrackTest, AlbumsKeepTheirTrackOrderUnderArtistAndAlbumSorts) {
  const std::int64_t lib = seed().library("L");
  const std::string alpha = seed().artist("alpha"), bravo = seed().artist("Bravo"), various = seed().artist("V");
  // Two albums share the title "Night" and differ in artist and folder, so a sort by title alone
  // would mix their tracks. Names are in mixed case on purpose: bytewise, "Bravo" would precede
  // "alpha" and "Night" would precede "day".
  const std::string night = seed().album(lib, alpha, "Night"), night_b = seed().album(lib, bravo, "Night", {}, "/m/b"),
                    day = seed().album(lib, alpha, "day"), zulu = seed().album(lib, various, "Zulu");
  // The artist and album members are references to the ids above, which outlive the table.
  struct Row {
    const char* title;
    const std::string& artist;
    const std::string& album;
    Opt album_artist;
    std::optional<std::int32_t> track;
    std::int32_t disc;
    Opt path;
  };
  const Row rows[] = {
      {"N13", alpha, night, "alpha", 13, 1, {}},  {"Z3", bravo, zulu, "Various", 3, 1, {}},
      {"N2.1", alpha, night, "alpha", 1, 2, {}},  {"D10", alpha, day, {}, 10, 1, {}},
      {"N1b", alpha, night, "alpha", 1, 1, "/m/n1b.flac"},
      {"B2", bravo, night_b, "Bravo", 2, 1, {}},  {"N3", alpha, night, "alpha", 3, 1, {}},
      {"Z1", bravo, zulu, "Various", 1, 1, {}},   {"D1", alpha, day, {}, 1, 1, {}},
      {"N1a", alpha, night, "alpha", 1, 1, "/m/n1a.flac"},
      {"N0", alpha, night, "alpha", {}, 1, {}},   {"Z2", alpha, zulu, "Various", 2, 1, {}},
      {"B1", bravo, night_b, "Bravo", 1, 1, {}},  {"D9", alpha, day, {}, 9, 1, {}},
      {"N2", alpha, night, "alpha", 2, 1, {}},
  };
  for (const Row& r : rows) {
    // The number goes into both the track and its cache row, so the two sources agree. N0 has none
    // in either, which makes it a track without a number.
    TrackSeed s;
    s.title = r.title;
    s.artist_id = r.artist;
    s.album_id = r.album;
    s.album_artist = r.album_artist;
    s.track_number = r.track;
    s.cache_track_number = r.track;
    s.disc_number = r.disc;
    s.path = r.path;
    seed().track(lib, s);
  }
  using Titles = std::vector<std::string>;
  // Shows each rule in turn. The track without a number leads, N1a and N1b share number 1 and are
  // split by path, N13 follows N3 because numbers are not compared as text, and disc 2 comes after
  // all of disc 1.
  const Titles night_a = {"N0", "N1a", "N1b", "N2", "N3", "N13", "N2.1"};
  auto cat = [](std::initializer_list<Titles> parts) {
    Titles out;
    for (const Titles& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The artist order groups by the track's artist, so Zulu is split: Z2 goes with alpha, Z1 and Z3
  // with Bravo. The album order keeps Zulu whole. Descending reverses the groups, but the tracks
  // inside each album still ascend. Without a sort key the artist order applies.
  const struct {
    Opt sort;
    Opt dir;
    Titles want;
  } cases[] = {
      {"artist", {}, cat({{"D1", "D9", "D10"}, night_a, {"Z2"}, {"B1", "B2"}, {"Z1", "Z3"}})},
      {"artist", "desc", cat({{"Z1", "Z3"}, {"B1", "B2"}, {"Z2"}, night_a, {"D1", "D9", "D10"}})},
      {"album", {}, cat({{"D1", "D9", "D10"}, night_a, {"B1", "B2"}, {"Z1", "Z2", "Z3"}})},
      {"album", "desc", cat({{"Z1", "Z2", "Z3"}, {"B1", "B2"}, night_a, {"D1", "D9", "D10"}})},
      {{}, {}, cat({{"D1", "D9", "D10"}, night_a, {"Z2"}, {"B1", "B2"}, {"Z1", "Z3"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sort.value_or("default") + " " + c.dir.value_or("asc"));
    EXPECT_EQ(titles(page(lib, 0, -1, c.sort, c.dir)), c.want);
    Titles joined;
    // The 15 tracks fill five pages of three, and the page at offset 15 must come back empty.
    // Night has seven tracks, so page borders fall inside it.
    for (std::int64_t offset = 0; offset < 18; offset += 3) {
      const Titles part = titles(page(lib, offset, 3, c.sort, c.dir));
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, c.want);
    TrackFilters searched;
    searched.search = "";
    EXPECT_EQ(titles(page(lib, 0, -1, c.sort, c.dir, searched)), c.want) << "a search reads another index";
  }
}

TEST_F(CatalogueTest, LetterOffsetsPointAtTheFirstTitleOfEachLetter) {
  for (const Opt& dir : {Opt(), Opt("desc")}) {
    for (const TrackFilters& f : {TrackFilters{}, TrackFilters{.search = "e"}}) {
      // The expected offsets are recomputed from the title list with the same direction and
      // filter, so the index must describe exactly the list a user would page through.
      const auto index = LibraryTrackRepository::find_title_letter_offsets(*pool_, lib_, dir, f).value();
      const auto list = page(lib_, 0, -1, Opt("title"), dir, f);
      ASSERT_FALSE(index.empty());
      std::map<std::string, std::int64_t> first;
      for (std::size_t i = 0; i < list.size(); ++i) {
        std::string c;
        if (!list[i].title_normalized.empty()) {
          // Takes the whole first UTF-8 character by adding the continuation bytes, whose top bits
          // are 10. For "é", stored as two bytes, n ends at 2. An empty title passes an empty
          // string on.
          std::size_t n = 1;
          while (n < list[i].title_normalized.size() && (list[i].title_normalized[n] & 0xC0) == 0x80) ++n;
          c = list[i].title_normalized.substr(0, n);
        }
        // try_emplace keeps the first position of a letter. Letters can come back later in the
        // list, since "é" sorts after "z" by bytes but files under E with "e".
        first.try_emplace(kal::repository::library::index_letter(c), static_cast<std::int64_t>(i));
      }
      // Equal sizes plus a match for each entry prove that both sides hold the same letters.
      EXPECT_EQ(index.size(), first.size());
      for (const LetterOffset& e : index) EXPECT_EQ(e.offset, first.at(e.letter)) << e.letter;
    }
  }
}

TEST_F(TrackTest, LetterIndexTables) {
  // The tracks whose normalized title starts with the given text, and how many of them there are.
  struct Group {
    std::string initial;
    int tracks;
  };
  struct Case {
    Opt dir;
    std::vector<Group> groups;
    std::vector<std::pair<std::string, std::int64_t>> index;
  };
  // Offsets are the running sum of the groups before. In the first case 3 tracks with a digit file
  // under "#", so A starts at 3, B at 3 + 10 = 13 and E at 18. In the second, "9" and "!" both
  // file under "#" and share the entry at 10, as one letter has one entry.
  const Case cases[] = {
      {{}, {{"1", 3}, {"a", 10}, {"b", 5}, {"é", 2}}, {{"#", 0}, {"A", 3}, {"B", 13}, {"E", 18}}},
      {Opt("desc"), {{"z", 4}, {"a", 6}, {"9", 2}, {"!", 1}}, {{"Z", 0}, {"A", 4}, {"#", 10}}},
      // Accented and non-Latin initials file under their transliteration.
      {{},
       {{"", 1}, {"ß", 1}, {"ø", 2}, {"ж", 1}, {"м", 1}, {"東", 1}, {"한", 1}},
       {{"#", 0}, {"S", 1}, {"O", 2}, {"Z", 4}, {"M", 5}, {"D", 6}, {"H", 7}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A library of its own per case, so the groups of earlier cases do not shift the offsets.
    const auto lib = seed().library("L" + std::to_string(++n));
    // The number after the initial makes the titles of a group distinct. An empty initial stays an
    // empty title, which files under "#".
    for (const Group& g : c.groups)
      for (int i = 0; i < g.tracks; ++i)
        seed().track(lib, {.title = "x", .title_normalized = g.initial + (g.initial.empty() ? "" : "x" + std::to_string(i))});
    const auto index = LibraryTrackRepository::find_title_letter_offsets(*pool_, lib, c.dir, {}).value();
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const auto& e : index) got.emplace_back(e.letter, e.offset);
    EXPECT_EQ(got, c.index) << "case " << n;
  }
}

// Seeds tracks that differ in one or two properties each, so a filter that is too wide or too
// narrow changes the set of titles found. The second library holds a track with a title from the
// first, which must not appear twice.
class FilterTest : public TrackTest {
 protected:
  void SetUp() override {
    TrackTest::SetUp();
    lib_ = seed().library("A");
    other_ = seed().library("B", 2);
    const auto nina = seed().artist("Nina Simone"), edith = seed().artist("ÉDITH");
    const auto album = seed().album(lib_, nina, "Pastel Blues");
    auto add = [&](TrackSeed s) { return seed().track(lib_, s).file_id; };
    add({.title = "50% Off", .artist_id = nina, .genre = "Rock"});
    add({.title = "500 Miles", .genre = "rock", .thumbnail_path = "/t.jpg"});
    // An empty thumbnail path counts as no cover, just like an absent one.
    add({.title = "Under_score", .genre = "ROCK", .thumbnail_path = ""});
    add({.title = "Underscore", .genre = "Jazz"});
    add({.title = "Édith Piaf", .genre = "Électro", .audio_format = "flac", .bits_per_sample = 24});
    // High resolution does not imply lossless: this MP3 at 96000 Hz passes the "hires" filter but
    // not "lossless", and the format is recognised in uppercase. The next track has no cache row,
    // hence no known format, and passes neither.
    add({.title = "été indien", .genre = "électro", .audio_format = "MP3", .cache_sample_rate = 96000});
    add({.title = "Back\\slash", .album_id = album, .cache = false});
    add({.title = "Sans titre", .artist_id = edith, .path = "/m/liked.dsf", .audio_format = "dsf",
         .bits_per_sample = 1, .cache_sample_rate = 2822400});
    seed().track(other_, {.title = "50% Off", .path = "/m/other.flac"});
    // Likes belong to a profile and name a path. Only the first one may show up under the
    // favorites filter; the two of profile 2 must not add a title.
    seed().like(1, "/m/liked.dsf");
    seed().like(2, "/m/other.flac");
    seed().like(2, "/m/1.flac");
  }
  std::int64_t lib_ = 0, other_ = 0;
};

TEST_F(FilterTest, FiltersAndSearch) {
  struct Case {
    TrackFilters filters;
    std::set<std::string> titles;
  };
  const std::set<std::string> all = {"50% Off",    "500 Miles",  "Under_score", "Underscore",
                                     "Édith Piaf", "été indien", "Back\\slash", "Sans titre"};
  // Filters combine, so a track must pass all that are set. Search looks at title, artist and
  // album: "É" finds "50% Off" through Nina Simone and "Back\slash" through Pastel Blues. "r_s"
  // needs one character between r and s, which "Underscore" lacks. Genres ignore case, even for
  // accented letters, whereas the quality value is matched exactly and "HIRES" filters nothing.
  const Case cases[] = {
      {{}, all},
      {{.search = ""}, all},
      {{.search = "50%"}, {"50% Off", "500 Miles"}},  // "%" and "_" are wildcards
      {{.search = "50"}, {"50% Off", "500 Miles"}},
      {{.search = "r_s"}, {"Under_score"}},
      {{.search = "k\\s"}, {"Back\\slash"}},
      {{.search = "É"}, all},  // in the search fold: any e
      {{.search = "édith"}, {"Édith Piaf", "Sans titre"}},
      {{.search = "EDITH"}, {"Édith Piaf", "Sans titre"}},
      {{.search = "NINA"}, {"50% Off"}},
      {{.search = "pastel"}, {"Back\\slash"}},
      {{.missing_cover = true},
       {"50% Off", "Under_score", "Underscore", "Édith Piaf", "été indien", "Back\\slash", "Sans titre"}},
      {{.missing_cover = true, .genre = "Rock"}, {"50% Off", "Under_score"}},
      {{.genre = "ÉLECTRO"}, {"Édith Piaf", "été indien"}},
      {{.quality = "lossless"},
       {"50% Off", "500 Miles", "Under_score", "Underscore", "Édith Piaf", "Sans titre"}},
      {{.quality = "hires"}, {"Édith Piaf", "été indien", "Sans titre"}},
      {{.quality = "HIRES"}, all},
      {{.favorites = true}, {"Sans titre"}},
      {{.search = "titre", .favorites = true}, {"Sans titre"}},
      {{.search = "i", .favorites = true, .genre = "ÉLECTRO"}, {}},
      {{.search = "i", .quality = "hires", .genre = "électro"}, {"Édith Piaf", "été indien"}},
  };
  for (const Case& c : cases) {
    std::int64_t total = 0;
    const auto rows = page(lib_, 0, -1, {}, {}, c.filters, &total);
    const auto got = titles(rows);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.titles)
        << "search " << c.filters.search.value_or("-") << " genre " << c.filters.genre.value_or("-");
    // The total must follow the filters and not give the size of the library.
    EXPECT_EQ(total, static_cast<std::int64_t>(c.titles.size()));
    const auto index = LibraryTrackRepository::find_title_letter_offsets(*pool_, lib_, {}, c.filters).value();
    // Starting below 0 lets the first entry have offset 0. From there the offsets must strictly
    // rise, as two letters cannot begin at the same track.
    std::int64_t last = -1;
    for (const auto& e : index) {
      EXPECT_GT(e.offset, last);
      last = e.offset;
    }
    EXPECT_EQ(index.empty(), c.titles.empty());
  }
}

TEST_F(TrackTest, DetailOfOneTrack) {
  const auto lib = seed().library("A"), other = seed().library("B");
  const auto nina = seed().artist("Nina");
  const auto link = seed().link_artist(other, nina);
  const auto album = seed().album(other, nina, "Album", "/covers/a.jpg");
  const auto full = seed().track(other, {.title = "Un", .artist_id = nina, .album_id = album, .rating = 3.5,
                                         .genre = "Jazz", .cache_track_number = 7, .cache_disc_number = 3,
                                         .cache_duration = 245.0, .cache_bitrate = 900, .extra_tags = "{\"x\":1}"});
  // With its own disc number gone, the track shows the 3 of its cache row, as it shows the cache's
  // number, duration and bitrate.
  exec(*pool_, "UPDATE library_tracks SET disc_number = NULL WHERE id = '" + full.id + "'");
  auto d = LibraryTrackRepository::find_track_by_id(*pool_, full.id).value();
  EXPECT_EQ(d.library_id, other);
  EXPECT_EQ(d.artist, "Nina");
  EXPECT_EQ(d.library_artist_id, link);
  EXPECT_EQ(d.album, "Album");
  EXPECT_EQ(d.album_id, album);
  EXPECT_EQ(d.cover_url, "/covers/a.jpg");
  EXPECT_EQ(d.track_number, 7);
  EXPECT_EQ(d.disc_number, 3);
  EXPECT_EQ(d.duration, 245.0);
  EXPECT_EQ(d.bitrate, 900);
  EXPECT_EQ(d.sample_rate, 44100);
  EXPECT_EQ(d.rating, 3.5);
  EXPECT_EQ(d.genre, "Jazz");
  EXPECT_EQ(d.extra_tags, "{\"x\":1}");

  const auto bare = seed().track(lib, {.title = "Deux", .track_number = 2, .duration = 10.0, .cache = false});
  // Clears the columns that have a fallback value in the detail. The play count and favorite flag
  // read as 0 and false, and the file columns as in the list view. The duration is written as an
  // integer and must still read as 245.0.
  exec(*pool_, "UPDATE library_tracks SET duration = 245, play_count = NULL, favorite = NULL WHERE id = '" +
                   bare.id + "'; UPDATE library_files SET extension = NULL, size = NULL, status = NULL, "
                   "is_available = NULL WHERE id = '" + bare.file_id + "'");
  d = LibraryTrackRepository::find_track_by_id(*pool_, bare.id).value();
  EXPECT_EQ(d.album_artist, std::nullopt);
  EXPECT_EQ(d.genre, std::nullopt);
  EXPECT_EQ(d.audio_format, std::nullopt);
  EXPECT_EQ(d.last_scanned_at, std::nullopt);
  EXPECT_EQ(d.album, std::nullopt);
  EXPECT_EQ(d.cover_url, std::nullopt);
  EXPECT_EQ(d.artist, std::nullopt);
  EXPECT_EQ(d.library_artist_id, std::nullopt);
  EXPECT_EQ(d.track_number, 2);
  // With no cache row to ask, the disc number is 1.
  EXPECT_EQ(d.disc_number, 1);
  EXPECT_EQ(d.duration, 245.0);
  EXPECT_EQ(d.rating, std::nullopt);
  EXPECT_EQ(d.extension, "");
  EXPECT_EQ(d.size, 0);
  EXPECT_EQ(d.status, "");
  EXPECT_FALSE(d.is_available);
  EXPECT_EQ(d.play_count, 0);
  EXPECT_FALSE(d.favorite);
  EXPECT_EQ(d.library_id, lib);

  // An artist id whose artists row is gone still finds its library link.
  auto conn = pool_->acquire().value();
  // The foreign key setting belongs to a connection, so the switch and the writes must go through
  // the same one, not through the pool, which could hand out another. With the keys enforced,
  // SQLite would refuse an artist id that has no artists row. The setting is restored before the
  // connection goes back.
  exec(*conn, "PRAGMA foreign_keys = OFF; INSERT INTO library_artists (id, library_id, artist_id) VALUES "
              "('ghost-link', " + std::to_string(lib) + ", 'ghost'); UPDATE library_tracks SET artist_id = 'ghost' "
              "WHERE id = '" + bare.id + "'; PRAGMA foreign_keys = ON");
  d = LibraryTrackRepository::find_track_by_id(*conn, bare.id).value();
  EXPECT_EQ(d.artist, std::nullopt);
  EXPECT_EQ(d.library_artist_id, "ghost-link");

  // Ids are compared with case, so the uppercase form of an existing id finds nothing.
  std::string upper = full.id;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  auto missing = LibraryTrackRepository::find_track_by_id(*pool_, upper);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is_row_not_found());
}

TEST_F(TrackTest, EntriesByPaths) {
  const auto a = seed().library("A"), b = seed().library("B");
  const auto nina = seed().artist("Nina");
  const auto album = seed().album(a, nina, "Album", "/covers/a.jpg");
  std::vector<std::string> paths;
  // With 401 tracks the list no longer fits into one statement, and the entry for number 400 shows
  // that the results of all statements are merged. Odd numbers have a thumbnail, even ones do not
  // and fall back to the album cover.
  for (int i = 0; i < 401; ++i) {
    paths.push_back("/m/a/" + std::to_string(i) + ".flac");
    seed().track(a, {.title = "T" + std::to_string(i), .artist_id = nina, .album_id = album, .duration = 1.0 * i,
                     .path = paths.back(), .thumbnail_path = i % 2 ? Opt("/thumbs/" + std::to_string(i)) : Opt()});
  }
  // The same path in another library, with another title. It must not replace the entry of library
  // A, and it is the only one found when library B is asked.
  seed().track(b, {.title = "In B", .path = "/m/a/7.flac", .cache = false});
  // A scanned file that has no track yet. Its entry takes title and duration from the cache row
  // and has no track id.
  const auto cache = seed().cache("/m/a/loose.flac", {.cache_title = "Loose", .cache_duration = 3.0});
  seed().file(a, "/m/a/loose.flac", cache);
  paths.push_back("/m/a/loose.flac");
  paths.push_back("/m/nowhere.flac");

  auto map = LibraryTrackRepository::find_entries_by_paths(*pool_, a, paths);
  // The 401 tracks and the loose file are found, while the path that exists nowhere is simply left
  // out of the map.
  EXPECT_EQ(map.size(), 402u);
  EXPECT_EQ(map.at("/m/a/400.flac").title, "T400") << "the second statement's entry";
  EXPECT_EQ(map.at("/m/a/3.flac").thumbnail_path, "/thumbs/3");
  EXPECT_EQ(map.at("/m/a/4.flac").thumbnail_path, "/covers/a.jpg");
  EXPECT_EQ(map.at("/m/a/7.flac").title, "T7");
  EXPECT_EQ(map.at("/m/a/7.flac").artist, "Nina");
  EXPECT_EQ(map.at("/m/a/7.flac").duration, 7.0);
  const auto& loose = map.at("/m/a/loose.flac");
  EXPECT_EQ(loose.track_id, std::nullopt);
  EXPECT_EQ(loose.artist, std::nullopt);
  EXPECT_EQ(loose.title, "Loose");
  EXPECT_EQ(loose.duration, 3.0);
  EXPECT_FALSE(map.contains("/m/nowhere.flac"));

  map = LibraryTrackRepository::find_entries_by_paths(*pool_, b, paths);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("/m/a/7.flac").title, "In B");
  // Without a library, two files match this path, but the map can hold one entry per path. Which
  // of the two it is stays open, so the title is not checked.
  map = LibraryTrackRepository::find_entries_by_paths(*pool_, std::nullopt, std::vector<std::string>{"/m/a/7.flac"});
  EXPECT_EQ(map.size(), 1u) << "one entry per path, whichever library";
  EXPECT_TRUE(LibraryTrackRepository::find_entries_by_paths(*pool_, a, {}).empty());
}

TEST_F(TrackTest, TracksUnderAPrefixCompareCharacters) {
  const auto lib = seed().library("A");
  const auto nina = seed().artist("Nina");
  const auto album = seed().album(lib, nina, "Album", "/covers/a.jpg");
  // The prefix "/m/Été/" has 7 characters but 9 bytes. Cutting stored paths at the byte length
  // would take two characters too many and match nothing.
  seed().track(lib, {.album_id = album, .path = "/m/Été/b.flac", .thumbnail_path = "/thumbs/b"});
  seed().track(lib, {.path = "/m/Été/a.dsf", .audio_format = "DSF", .bits_per_sample = 1,
                     .cache_sample_rate = 2822400, .thumbnail_path = "/thumbs/a"});
  // Begins like the folder searched for but lies outside it, which the closing slash of the prefix
  // tells apart. The shorter prefix at the end has no slash and finds this track too.
  seed().track(lib, {.path = "/m/Étés/c.flac"});
  seed().file(lib, "/m/Été/loose.flac", std::nullopt);
  const auto rows = LibraryTrackRepository::find_under_prefix(*pool_, lib, "/m/Été/").value();
  ASSERT_EQ(rows.size(), 2u);
  // Rows come back ordered by path, as this track was inserted second. It has no album, so its
  // cover is the thumbnail.
  EXPECT_EQ(rows[0].path, "/m/Été/a.dsf");
  EXPECT_EQ(rows[0].cover, "/thumbs/a");
  EXPECT_EQ(rows[0].audio_format, "DSF");
  EXPECT_EQ(rows[0].bits_per_sample, 1);
  EXPECT_EQ(rows[0].sample_rate, 2822400);
  EXPECT_EQ(rows[0].album_id, std::nullopt);
  EXPECT_EQ(rows[1].path, "/m/Été/b.flac");
  EXPECT_EQ(rows[1].cover, "/covers/a.jpg") << "the album cover first";
  EXPECT_EQ(rows[1].album_id, album);
  EXPECT_EQ(LibraryTrackRepository::find_under_prefix(*pool_, lib, "/m/Ét").value().size(), 3u);
}

TEST_F(TrackTest, AlbumRowReaders) {
  const auto lib = seed().library("A");
  const auto nina = seed().artist("Nina");
  // The last argument is the album's folder. The two albums without one are those the merge query
  // returns; the remote and local ones have a folder and stay out of it.
  const auto lonely = seed().album(lib, nina, "Seul", std::nullopt, std::nullopt);
  const auto loose = seed().album(lib, nina, "Sans dossier", "/c.jpg", std::nullopt);
  seed().track(lib, {.artist_id = nina, .album_id = loose, .path = "/m/x.flac", .album_artist = "Nina"});
  const auto remote = seed().album(lib, nina, "Distant", std::nullopt, "remote://3/album-1");
  const auto empty_remote = seed().album(lib, nina, "Vide", std::nullopt, "remote://3/album-2");
  const auto local = seed().album(lib, nina, "Local", std::nullopt, "/m/local");
  seed().track(lib, {.album_id = remote, .track_number = 4, .disc_number = 2});
  const auto no_numbers = seed().track(lib, {.album_id = remote});
  exec(*pool_, "UPDATE library_tracks SET disc_number = NULL WHERE id = '" + no_numbers.id + "'");
  seed().track(lib, {.album_id = local});

  auto merge = kal::repository::library::find_album_merge_rows(*pool_).value();
  ASSERT_EQ(merge.size(), 2u);
  // Sorted here because the test does not rely on the query's order; "Sans dossier" comes before
  // "Seul".
  std::sort(merge.begin(), merge.end(), [](const auto& a, const auto& b) { return a.title_normalized < b.title_normalized; });
  EXPECT_EQ(merge[0].album_id, loose);
  EXPECT_EQ(merge[0].path, "/m/x.flac");
  EXPECT_EQ(merge[0].track_artist, nina);
  // This field holds the album artist from the track's tags, not an album title.
  EXPECT_EQ(merge[0].tag_album, "Nina");
  EXPECT_EQ(merge[0].cover_url, "/c.jpg");
  EXPECT_EQ(merge[1].album_id, lonely);
  EXPECT_EQ(merge[1].library_id, lib);
  EXPECT_EQ(merge[1].artist_id, nina);
  // An album without tracks still yields a row, with the track fields empty. An inner join would
  // lose it.
  EXPECT_EQ(merge[1].path, std::nullopt);
  EXPECT_EQ(merge[1].track_artist, std::nullopt);
  EXPECT_EQ(merge[1].tag_album, std::nullopt);

  auto rows = kal::repository::library::find_remote_album_rows(*pool_, lib).value();
  ASSERT_EQ(rows.size(), 2u) << "neither the empty remote album nor the local one";
  // An empty optional compares less than any value, so this descending order puts track 4 first
  // and the track without a number last.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.track > b.track; });
  EXPECT_EQ(rows[0].album_id, remote);
  EXPECT_EQ(rows[0].track, 4);
  EXPECT_EQ(rows[0].disc, 2);
  EXPECT_EQ(rows[1].track, std::nullopt);
  EXPECT_EQ(rows[1].disc, std::nullopt) << "NULL reads as absent, not 0";
  static_cast<void>(empty_remote);
}

}  // namespace
