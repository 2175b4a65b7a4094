// Album merges, recounts and the start-up consolidation, on migrated
// database files seeded by hand (exact cases) or by the catalogue generator
// (a whole library made old-style), and the consolidation through
// AppState::open on a file made by the migrations of before album folders.
#include "service/library/album_merge.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "service/library/album_consolidation.hpp"
#include "support/catalogue_generator.hpp"
#include "support/log_mark.hpp"
#include "support/process.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
namespace merge = kal::service::library::album_merge;
using db::Query;
using kal::repository::library::AlbumMergeRow;
using kal::test::exec;
using merge::Fiche;
using kal::test::LogEnvironment;
using kal::test::LogMark;

KAL_TEST_ENVIRONMENT(new LogEnvironment);

// ---- pure parts ---------------------------------------------------------

AlbumMergeRow track_row(std::optional<std::string> path, std::optional<std::string> artist = std::nullopt,
                        std::optional<std::string> tag = std::nullopt) {
  // Successive calls give rows of one and the same album, "x" of library 1, so build_fiches folds
  // them into one fiche. Only path, track artist and album-artist tag vary; a path of nullopt
  // stands for an album that has no track.
  return AlbumMergeRow{"x",           1, "t", "owner", std::nullopt, std::move(path), std::move(artist),
                       std::move(tag)};
}

// {track paths, album folder}
struct FolderCase {
  // An empty list means an album without tracks; the test turns it into one row without a path.
  std::vector<std::string> paths;
  std::string folder;
};

// Each track votes for its album root, and a disc folder votes for its parent: CD1 and CD2 hold
// one track each, yet /m/A gets two votes against one for /m/C. A bare file name has no folder and
// gives the empty string, as does an album without tracks.
const FolderCase folder_cases[] = {
    {{"/m/A/1.flac", "/m/A/2.flac", "/m/B/3.flac"}, "/m/A"},
    {{"/m/B/1.flac", "/m/B/2.flac", "/m/A/3.flac"}, "/m/B"},
    {{"/m/B/1.flac", "/m/A/2.flac"}, "/m/A"},  // a tie: the smaller folder
    {{"/m/A/CD1/1.flac", "/m/A/CD2/2.flac", "/m/C/3.flac"}, "/m/A"},
    {{"song.flac"}, ""},
    {{}, ""},
};

TEST(AlbumFiches, FolderIsTheMostCommonAlbumRoot) {
  for (const FolderCase& c : folder_cases) {
    std::vector<AlbumMergeRow> rows;
    for (const std::string& p : c.paths) rows.push_back(track_row(p));
    // An album without tracks still comes as one row. With no row at all there would be no fiche,
    // and the size check below would fail.
    if (rows.empty()) rows.push_back(track_row(std::nullopt));
    const auto fiches = merge::build_fiches(rows);
    ASSERT_EQ(fiches.size(), 1u);
    EXPECT_EQ(fiches[0].album_dir, c.folder) << testing::PrintToString(c.paths);
    // The row without a path is not counted as a track, so the last case expects 0 although one
    // row went in.
    EXPECT_EQ(fiches[0].track_count, static_cast<std::int64_t>(c.paths.size()));
  }
}

TEST(AlbumFiches, RowsOfOneAlbumGatherArtistsAndFirstTagNames) {
  // Track artists are kept once per track, repeats included, and a null one is skipped. Of each
  // tag only the first name counts: "A; C" gives A and "D feat. E" gives D, while a blank tag and
  // a missing one give nothing. Five rows thus yield four artists and three names.
  std::vector<AlbumMergeRow> rows = {
      track_row("/m/A/1.flac", "ar-1", "B"),         track_row("/m/A/2.flac", "ar-1", "A; C"),
      track_row("/m/A/3.flac", std::nullopt, "   "), track_row("/m/A/4.flac", "ar-2", std::nullopt),
      track_row("/m/A/5.flac", "ar-2", "D feat. E"),
  };
  // A new album id starts the second fiche. Its empty cover URL has to come through as a present
  // but empty value, because the choice of the survivor treats that differently from no cover.
  rows.push_back(AlbumMergeRow{"y", 2, "u", "o2", "", std::nullopt, std::nullopt, std::nullopt});
  const auto fiches = merge::build_fiches(rows);
  ASSERT_EQ(fiches.size(), 2u);
  EXPECT_EQ(fiches[0].track_artists, (std::vector<std::string>{"ar-1", "ar-1", "ar-2", "ar-2"}));
  EXPECT_EQ(fiches[0].tag_artists, (std::vector<std::string>{"B", "A", "D"}));
  EXPECT_EQ(fiches[0].track_count, 5);
  EXPECT_EQ(fiches[1].album_id, "y");
  EXPECT_EQ(fiches[1].cover_url, "");
  EXPECT_EQ(fiches[1].track_count, 0);
}

// {records as (id, cover, tracks), survivor}
struct SurvivorCase {
  std::vector<std::tuple<std::string, std::optional<std::string>, std::int64_t>> records;
  std::string survivor;
};

// The three criteria apply strictly in turn. In the first case b wins with 1 track against 5
// because it alone has a cover value; in the last, a is out despite its 9 tracks, and b and c tie
// on cover and count, so the smaller id decides.
const SurvivorCase survivor_cases[] = {
    {{{"b", "", 1}, {"a", std::nullopt, 5}}, "b"},  // an empty cover URL is a cover
    {{{"b", std::nullopt, 3}, {"a", std::nullopt, 3}}, "a"},
    {{{"a", std::nullopt, 2}, {"b", std::nullopt, 3}}, "b"},
    {{{"c", "x", 1}, {"b", "y", 1}, {"a", std::nullopt, 9}}, "b"},
};

TEST(AlbumFiches, SurvivorHasACoverThenMoreTracksThenTheSmallerId) {
  for (const SurvivorCase& c : survivor_cases) {
    std::vector<Fiche> fiches;
    for (const auto& [id, cover, tracks] : c.records) {
      Fiche f;
      f.album_id = id;
      f.cover_url = cover;
      f.track_count = tracks;
      fiches.push_back(f);
    }
    // The pointers are taken only once the vector is full: a later push_back could move the
    // records and leave the pointers dangling.
    std::vector<const Fiche*> group;
    for (const Fiche& f : fiches) group.push_back(&f);
    merge::sort_survivor_first(group);
    EXPECT_EQ(group.front()->album_id, c.survivor);
  }
}

// {tag names per record, owner name}
struct OwnerCase {
  std::vector<std::vector<std::string>> tags;
  std::optional<std::string> owner;
};

// Names are counted over the whole group, not per record. In the first case B and A both reach 3
// and the smaller name wins; in the second B leads 2 to 1. "a" and "A" are two different names
// with one vote each, and "A" sorts first by byte value. Without any name there is no owner, and
// the caller has to find one elsewhere.
const OwnerCase owner_cases[] = {
    {{{"B", "B", "B"}, {"A", "A", "A"}}, "A"},
    {{{"B"}, {"B", "A"}}, "B"},
    {{{"a"}, {"A"}}, "A"},  // exact names, byte order
    {{{}, {}}, std::nullopt},
};

TEST(AlbumFiches, TagOwnerIsTheMostNamedThenTheSmallest) {
  for (const OwnerCase& c : owner_cases) {
    // The vector gets its full size up front, so the addresses stored in the loop stay valid while
    // the records are filled.
    std::vector<Fiche> fiches(c.tags.size());
    std::vector<const Fiche*> group;
    for (std::size_t i = 0; i < c.tags.size(); ++i) {
      fiches[i].tag_artists = c.tags[i];
      group.push_back(&fiches[i]);
    }
    EXPECT_EQ(merge::tag_owner(group), c.owner) << testing::PrintToString(c.tags);
  }
}

// ---- on a database ------------------------------------------------------

class AlbumMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pool has to exist before the library is made, because library() runs its insert on
    // pool_.
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    lib_ = library("Ma musique");
  }
  void TearDown() override {
    // A test may close the pool itself to provoke errors, hence the check before closing it here.
    if (!pool_->is_closed()) pool_->close();
  }

  std::int64_t library(const std::string& name) {
    return Query("INSERT INTO library (profil_id, name) VALUES (1, ?) RETURNING id")
        .bind(name)
        .fetch_one<std::int64_t>(*pool_)
        .value();
  }
  // An artist "ar-<key>" named `name`, linked to the fixture's library.
  std::string artist(const std::string& key, const std::string& name) {
    // The key goes into both the id and name_normalized. Where a test relies on an artist being
    // found by name, the key must be the normalized form of that name, as with "various artists"
    // for "Various Artists".
    const std::string id = "ar-" + key;
    // EXPECT rather than ASSERT, since ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_TRUE(Query("INSERT INTO artists (id, name, name_normalized, sort_name) VALUES (?, ?, ?, ?)")
                    .bind(id)
                    .bind(name)
                    .bind(key)
                    .bind(name)
                    .execute(*pool_));
    // The per-artist totals live in this link row, so an artist without one would have no counter
    // for the recount tests to read.
    EXPECT_TRUE(Query("INSERT INTO library_artists (library_id, artist_id) VALUES (?, ?)")
                    .bind(lib_)
                    .bind(id)
                    .execute(*pool_));
    return id;
  }
  // The title key serves as title and as normalized title, so two calls with the same key make
  // records that can be grouped. Without a dir, album_dir stays NULL, which is what marks a record
  // for consolidation. The totals are not set here and keep the column defaults until something
  // recounts them.
  void album(const std::string& id, const std::string& owner, const std::string& title_key,
             std::optional<std::string> dir = std::nullopt, std::optional<std::string> cover = std::nullopt,
             std::optional<std::int64_t> library_id = std::nullopt) {
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    ASSERT_TRUE(
        Query("INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir, "
              "cover_url) VALUES (?, ?, ?, ?, ?, ?, ?)")
            .bind(id)
            .bind(library_id.value_or(lib_))
            .bind(owner)
            .bind(title_key)
            .bind(title_key)
            .bind(dir)
            .bind(cover)
            .execute(*pool_));
  }
  // The rows are written in the order cache, file, track, because each later one carries the ids
  // of those before it. The album's own totals are left as they are, so a test can tell whether
  // the code under test recounted them.
  void track(const std::string& album_id, const std::string& path, std::optional<std::string> artist_id,
             std::optional<std::string> album_artist = std::nullopt, double duration = 100.0) {
    const auto cache =
        Query("INSERT INTO library_cache (path, album_artist, duration) VALUES (?, ?, ?) RETURNING id")
            .bind(path)
            .bind(album_artist)
            .bind(duration)
            .fetch_one<std::int64_t>(*pool_)
            .value();
    // File and track ids derive from the cache row's id, so in a fresh database the first track is
    // "t-1" and the second "t-2". Tests count on these names.
    const std::string file_id = "f-" + std::to_string(cache);
    // The file name is what follows the last slash. For a path without one, rfind gives npos, and
    // npos + 1 wraps to 0, so the whole path is taken.
    ASSERT_TRUE(
        Query("INSERT INTO library_files (id, library_id, cache_id, path, filename) VALUES (?, ?, ?, ?, ?)")
            .bind(file_id)
            .bind(lib_)
            .bind(cache)
            .bind(path)
            .bind(path.substr(path.rfind('/') + 1))
            .execute(*pool_));
    // The track is filed under the fixture's library even when its album was made in another one,
    // so albums of a second library should stay without tracks.
    ASSERT_TRUE(
        Query("INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, library_album_id, "
              "title, title_normalized, duration) VALUES (?, ?, ?, ?, ?, ?, 't', 't', ?)")
            .bind("t-" + std::to_string(cache))
            .bind(lib_)
            .bind(file_id)
            .bind(cache)
            .bind(artist_id)
            .bind(album_id)
            .bind(duration)
            .execute(*pool_));
  }
  // One text value comes back, so tests join several columns or rows inside the SQL, with || or
  // group_concat.
  std::string q(const std::string& sql) { return kal::test::text_of(*pool_, sql); }
  // In SQLite, || with a NULL operand gives NULL for the whole expression. A column that may be
  // NULL therefore needs quote() around it, or it hides the others.
  std::string of_album(const std::string& column, const std::string& id) {
    return q("SELECT " + column + " FROM library_albums WHERE id = '" + id + "'");
  }
  // An error is recorded as a test failure and an empty report is returned, so that the caller's
  // comparison of counts still runs.
  merge::ConsolidationReport consolidate() {
    auto r = merge::consolidate(*pool_);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(merge::ConsolidationReport{});
  }
  // The five numbers are, in order: records read without a folder, groups merged, duplicate
  // records removed, compilations made, and groups given up. "2 1 1 0 0" means two records became
  // one album.
  static std::string counts(const merge::ConsolidationReport& r) {
    return fmt::format("{} {} {} {} {}", r.albums, r.merged_groups, r.duplicates, r.compilations,
                       r.skipped_groups);
  }

  // Members are destroyed in reverse order, so the pool declared below goes before the directory
  // that holds its database file.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  std::int64_t lib_ = 0;
};

TEST_F(AlbumMergeTest, ResolveArtistUsesTheCacheAndStillLinksTheLibrary) {
  const std::string x = artist("xavier", "Xavier");
  const std::int64_t other = library("Autre");
  // The cache entry leads to Xavier under a name the database does not know. Getting his id back
  // proves that the cache answered, by the normalized key, without any lookup by name or new
  // artist.
  merge::ArtistCache cache{{"cached name", x}};
  auto id = merge::resolve_artist(*pool_, cache, other, "Cached Name");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, x);
  EXPECT_EQ(q("SELECT COUNT(*) FROM artists"), "1");
  // A cache hit must not skip the link: the second library had no row for this artist before the
  // call.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_artists WHERE library_id = " + std::to_string(other)), "1");

  // In the database under another case, not in the cache: found, unchanged, cached.
  cache.clear();
  // The lookup goes by the key "xavier". The spelling given by the caller must not overwrite the
  // stored name.
  id = merge::resolve_artist(*pool_, cache, lib_, "XAVIER");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, x);
  EXPECT_EQ(q("SELECT name || '|' || sort_name FROM artists"), "Xavier|Xavier");
  EXPECT_EQ(cache, (merge::ArtistCache{{"xavier", x}}));

  // A new artist: made from the name as given, with its key and sort name.
  id = merge::resolve_artist(*pool_, cache, lib_, "The Zebras");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->size(), 36u);
  // The leading article is dropped from the key and moved behind the name for sorting. The key in
  // the cache is the same as the one in the table.
  EXPECT_EQ(
      q("SELECT name || '|' || name_normalized || '|' || sort_name FROM artists WHERE id = '" + *id + "'"),
      "The Zebras|zebras|Zebras, The");
  EXPECT_EQ(cache.at("zebras"), *id);

  // The link fails for an unknown library; the key is cached all the same.
  id = merge::resolve_artist(*pool_, cache, 999, "Yann");
  ASSERT_FALSE(id);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The rest of
  // the message is the database's own wording and is left open.
  EXPECT_EQ(id.error().rfind("Rattachement de « Yann » à la bibliothèque : error returned from database", 0),
            0u)
      << id.error();
  EXPECT_TRUE(cache.contains("yann"));
}

TEST_F(AlbumMergeTest, MergeMovesTracksLinksAndPinsThenRecountsOnDemand) {
  const std::string x = artist("x", "X"), y = artist("y", "Y");
  // s1 is the survivor and d1 the duplicate that goes. Their folders differ, which merge_into does
  // not mind: the choice of what to merge lies with its caller.
  album("s1", x, "one", "/m/1");
  album("d1", y, "one", "/m/1b");
  track("s1", "/m/1/a.flac", x, std::nullopt, 100.0);
  track("d1", "/m/1b/b.flac", y, std::nullopt, 50.5);
  const std::string l = std::to_string(lib_);
  // Artist x is linked to both albums and y only to d1. Moving d1's links as they are would link x
  // to s1 twice, so the merge has to drop that one and carry over y alone: three links become two.
  exec(*pool_,
       "INSERT INTO library_album_artists (library_id, library_album_id, artist_id) VALUES "
       "(" +
           l + ", 's1', '" + x + "'), (" + l + ", 'd1', '" + x + "'), (" + l + ", 'd1', '" + y +
           "');"
           "INSERT INTO library_pins (library_id, library_album_id) VALUES (" +
           l + ", 'd1');");
  ASSERT_TRUE(merge::merge_into(*pool_, "s1", "d1"));
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_albums WHERE id = 'd1'"), "0");
  // The inner query sorts first, so that the joined text can be compared with a fixed string.
  EXPECT_EQ(q("SELECT group_concat(id) FROM (SELECT id FROM library_tracks WHERE library_album_id = 's1' "
              "ORDER BY id)"),
            "t-1,t-2");
  EXPECT_EQ(q("SELECT group_concat(artist_id) FROM (SELECT artist_id FROM library_album_artists "
              "WHERE library_album_id = 's1' ORDER BY artist_id)"),
            x + "," + y);
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_album_artists"), "2");
  EXPECT_EQ(q("SELECT library_album_id FROM library_pins"), "s1");
  // 1 and 0.0 are what a record made by album() starts with. merge_into leaves them alone, so
  // whoever merges has to call recount_album afterwards, once per survivor rather than once per
  // duplicate.
  EXPECT_EQ(of_album("total_tracks || '|' || total_duration", "s1"), "1|0.0") << "not recounted yet";
  ASSERT_TRUE(merge::recount_album(*pool_, "s1"));
  // The durations of both tracks, 100.0 and 50.5, add up to 150.5.
  EXPECT_EQ(of_album("total_tracks || '|' || total_duration", "s1"), "2|150.5");

  // Both pinned in one library: the survivor's pin stays, the other goes.
  album("d2", y, "two", "/m/2");
  // s1 already holds the pin taken over from d1, so moving d2's pin as well would pin s1 twice in
  // the same library.
  exec(*pool_, "INSERT INTO library_pins (library_id, library_album_id) VALUES (" + l + ", 'd2')");
  ASSERT_TRUE(merge::merge_into(*pool_, "s1", "d2"));
  EXPECT_EQ(q("SELECT COUNT(*) || ' ' || library_album_id FROM library_pins"), "1 s1");

  // An album without tracks recounts to zero.
  album("e", y, "empty", "/m/e");
  // Wrong totals are planted to show that zeros are really written. A SUM over no rows is NULL in
  // SQL, so the duration needs a fallback to come out as 0.0.
  exec(*pool_, "UPDATE library_albums SET total_tracks = 4, total_duration = 9 WHERE id = 'e'");
  ASSERT_TRUE(merge::recount_album(*pool_, "e"));
  EXPECT_EQ(of_album("total_tracks || '|' || total_duration", "e"), "0|0.0");
}

TEST_F(AlbumMergeTest, RecountLibraryCountsOwnedAlbumsAndMainArtistTracks) {
  // The three artists separate the two counters: x owns both albums but plays on no track, y is
  // the main artist of two tracks but owns nothing, and z is merely linked to an album. The track
  // without an artist counts for nobody.
  const std::string x = artist("x", "X"), y = artist("y", "Y"), z = artist("z", "Z");
  album("a1", x, "one", "/m/1");
  album("a2", x, "two", "/m/2");
  track("a1", "/m/1/a.flac", y);
  track("a2", "/m/2/b.flac", y);
  track("a2", "/m/2/c.flac", std::nullopt);
  const std::string l = std::to_string(lib_);
  // Each total starts at a wrong 7, so an artist whose count should be zero, such as z, shows
  // whether the recount writes that zero or passes over the row.
  exec(*pool_, "INSERT INTO library_album_artists (library_id, library_album_id, artist_id) VALUES (" + l +
                   ", 'a1', '" + z +
                   "');"
                   "UPDATE library_artists SET total_albums = 7, total_tracks = 7;"
                   "UPDATE library SET total_albums = 7;");
  ASSERT_TRUE(merge::recount_library(*pool_, lib_));
  EXPECT_EQ(
      q("SELECT group_concat(c) FROM (SELECT artist_id || ':' || total_albums || '/' || total_tracks AS c "
        "FROM library_artists ORDER BY artist_id)"),
      x + ":2/0," + y + ":0/2," + z + ":0/0");
  EXPECT_EQ(q("SELECT total_albums FROM library WHERE id = " + l), "2");
}

TEST_F(AlbumMergeTest, FailuresNameTheirStep) {
  // On a closed pool each call fails at its first database access, so each message shows the label
  // of the first step.
  pool_->close();
  merge::ArtistCache cache;
  const std::string closed = " : attempted to acquire a connection on a closed pool";
  // {what failed, message}
  const auto error_of = [](const auto& r) { return r ? std::string("(success)") : r.error(); };
  const std::pair<std::string, std::string> cases[] = {
      {error_of(merge::merge_into(*pool_, "a", "b")), "Rattachement des pistes" + closed},
      {error_of(merge::recount_album(*pool_, "a")), "Comptes de l'album" + closed},
      {error_of(merge::recount_library(*pool_, 1)), "Compteur d'albums par artiste" + closed},
      {error_of(merge::resolve_artist(*pool_, cache, 1, "Zed")), "Création de l'artiste « Zed »" + closed},
      {error_of(merge::consolidate(*pool_)), "Lecture des albums" + closed},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error, message);
}

TEST_F(AlbumMergeTest, NothingWithoutFolderDoesNothing) {
  const std::string x = artist("x", "X");
  // The only album has its folder already, so the pass finds no record to work on.
  album("a", x, "one", "/m/1");
  // The true count is 1. Finding the planted 5 unchanged shows that a pass with nothing to do
  // stops before the recount, which keeps ordinary starts cheap.
  exec(*pool_, "UPDATE library SET total_albums = 5");
  LogMark log;
  EXPECT_EQ(counts(consolidate()), "0 0 0 0 0");
  EXPECT_EQ(q("SELECT total_albums FROM library WHERE id = " + std::to_string(lib_)), "5") << "no recount";
  EXPECT_EQ(log.since().find("💿"), std::string::npos);
}

TEST_F(AlbumMergeTest, ASingleRecordOnlyGetsItsFolder) {
  const std::string x = artist("x", "X"), y = artist("y", "Y");
  // The two disc folders count together for /m/One, which wins by two tracks to one over
  // /m/Elsewhere. The tracks have two artists and no tags, but a record that is alone in its group
  // keeps its owner and its type.
  album("a", x, "one");
  track("a", "/m/One/CD1/1.flac", x);
  track("a", "/m/One/CD2/2.flac", y);
  track("a", "/m/Elsewhere/3.flac", y);
  // Both totals are planted wrong. The album keeps its 7, as no track was moved and it is not
  // recounted, while the library's 5 is corrected to 1, since the pass did have a record to
  // handle.
  exec(*pool_, "UPDATE library_albums SET total_tracks = 7; UPDATE library SET total_albums = 5;");
  LogMark log;
  EXPECT_EQ(counts(consolidate()), "1 0 0 0 0");
  EXPECT_EQ(of_album("album_dir || '|' || artist_id || '|' || album_type || '|' || total_tracks", "a"),
            "/m/One|" + x + "|album|7");
  EXPECT_EQ(q("SELECT total_albums FROM library WHERE id = " + std::to_string(lib_)), "1");
  // The summary line is written only when something was merged; setting a folder alone stays
  // silent.
  EXPECT_EQ(log.since().find("💿"), std::string::npos);
}

TEST_F(AlbumMergeTest, TracklessRecordsMergeUnderTheEmptyFolder) {
  const std::string x = artist("x", "X"), y = artist("y", "Y");
  const std::int64_t other = library("Autre");
  // e1 and e2 share library, title key and the empty folder, so they form one group in spite of
  // their different owners. Neither has a cover or a track, which leaves the smaller id, e1, to
  // survive. e3 has the same title in another library and stays.
  album("e2", y, "lost");
  album("e1", x, "lost");
  album("e3", x, "lost", std::nullopt, std::nullopt, other);
  EXPECT_EQ(counts(consolidate()), "3 1 1 0 0");
  // quote() tells an empty folder from NULL. The empty string has to be stored, because a NULL
  // would bring these records back at the next pass.
  EXPECT_EQ(q("SELECT group_concat(c) FROM (SELECT id || ':' || quote(album_dir) AS c FROM library_albums "
              "ORDER BY id)"),
            "e1:'',e3:''");
}

TEST_F(AlbumMergeTest, TheRecordWithACoverSurvivesAndTheTagOwnerWins) {
  const std::string x = artist("x", "X"), y = artist("y", "Y");
  // a1 has four tracks and a2 three, but a2 has a cover value and survives. The tags give B three
  // times from a1, where the blank one does not count, and A three times from a2; the tie goes to
  // A. Survivor and owner are thus settled independently of each other.
  album("a1", x, "hits");
  album("a2", y, "hits", std::nullopt, "");  // fewer tracks, but an (empty) cover URL
  track("a1", "/m/Hits/1.flac", x, "B");
  track("a1", "/m/Hits/2.flac", x, "B");
  track("a1", "/m/Hits/3.flac", x, "B; D");
  track("a1", "/m/Hits/4.flac", x, " ");
  track("a2", "/m/Hits/5.flac", y, "A");
  track("a2", "/m/Hits/6.flac", y, "A feat. B");
  track("a2", "/m/Hits/7.flac", y, "A");
  EXPECT_EQ(counts(consolidate()), "2 1 1 0 0");
  EXPECT_EQ(q("SELECT group_concat(id) FROM library_albums"), "a2");
  // No artist was named "A" before the pass, so its id is made during the merge and has to be read
  // back here.
  const std::string owner = of_album("artist_id", "a2");
  EXPECT_EQ(q("SELECT name FROM artists WHERE id = '" + owner + "'"), "A");
  // Seven tracks of 100.0 each make 700.0. The type stays "album" although the tracks have two
  // artists, because the tags name an owner.
  EXPECT_EQ(of_album("album_dir || '|' || album_type || '|' || total_tracks || '|' || total_duration", "a2"),
            "/m/Hits|album|7|700.0");
  EXPECT_EQ(q("SELECT total_albums FROM library_artists WHERE artist_id = '" + owner + "'"), "1");
  // x owned a1, which is gone, so its counter must come down to zero as well.
  EXPECT_EQ(q("SELECT total_albums FROM library_artists WHERE artist_id = '" + x + "'"), "0");
}

TEST_F(AlbumMergeTest, SeveralTrackArtistsWithoutTagsMakeACompilation) {
  const std::string x = artist("x", "X"), y = artist("y", "Y");
  // Both records have one track and no cover, so the smaller id survives, whichever was inserted
  // first. Without tags to name an owner, the two different track artists make the group a
  // compilation.
  album("b", y, "mix");
  album("a", x, "mix");
  track("a", "/m/Mix/1.flac", x);
  track("b", "/m/Mix/2.flac", y);
  LogMark log;
  EXPECT_EQ(counts(consolidate()), "2 1 1 1 0");
  EXPECT_EQ(q("SELECT group_concat(id) FROM library_albums"), "a");
  EXPECT_EQ(of_album("album_type", "a"), "compilation");
  // "Various Artists" was not seeded: the pass creates it and links it to the library, so that the
  // counter checked next has a row to live in.
  EXPECT_EQ(q("SELECT a.name FROM artists a JOIN library_albums b ON b.artist_id = a.id"), "Various Artists");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_artists la JOIN artists a ON a.id = la.artist_id "
              "WHERE a.name = 'Various Artists' AND la.total_albums = 1"),
            "1");
  EXPECT_NE(log.since().find("[INFO] 💿 Albums rassemblés : 1 groupe(s), 1 fiche(s) en double supprimée(s), "
                             "1 compilation(s)\n"),
            std::string::npos)
      << log.since();
}

TEST_F(AlbumMergeTest, OneTrackArtistOrNoneKeepsTheSurvivorsOwner) {
  const std::string x = artist("x", "X"), y = artist("y", "Y"), z = artist("z", "Z");
  // In the first group z is the only track artist, and in the second there is none at all. Both
  // fall short of the two different artists a compilation needs, so the survivor's owner stays. z
  // does not become the owner, even though it plays on the tracks.
  album("a", x, "same");
  album("b", y, "same");
  track("a", "/m/Same/1.flac", z);
  track("a", "/m/Same/2.flac", std::nullopt);
  track("b", "/m/Same/3.flac", z);
  album("c", x, "none");
  album("d", y, "none");
  track("c", "/m/None/1.flac", std::nullopt);
  track("d", "/m/None/2.flac", std::nullopt);
  EXPECT_EQ(counts(consolidate()), "4 2 2 0 0");
  EXPECT_EQ(
      q("SELECT group_concat(c) FROM (SELECT id || ':' || artist_id || ':' || album_type || ':' || album_dir "
        "AS c FROM library_albums ORDER BY id)"),
      "a:" + x + ":album:/m/Same,c:" + x + ":album:/m/None");
}

TEST_F(AlbumMergeTest, RecordsOfAnExistingFolderFoldIntoItsAlbum) {
  const std::string w = artist("w", "W"), x = artist("x", "X"), y = artist("y", "Y");
  // This album already has its folder, so it is not one of the records to consolidate but the
  // target for them.
  album("kept", w, "live", "/m/Live", "/m/Live/cover.jpg");
  exec(*pool_, "UPDATE library_albums SET album_type = 'live' WHERE id = 'kept'");
  track("kept", "/m/Live/1.flac", w);
  album("x-live", x, "live");
  album("y-live", y, "live");
  track("x-live", "/m/Live/2.flac", x);
  track("y-live", "/m/Live/3.flac", y);
  album("solo", x, "solo");
  track("solo", "/m/Solo/1.flac", x);
  // Three records lacked a folder. Two of them go into "kept" and count as one group with two
  // duplicates; "solo" just gets its folder. No compilation is made, although three artists now
  // share the album, because an existing album keeps its owner and type.
  EXPECT_EQ(counts(consolidate()), "3 1 2 0 0");
  EXPECT_EQ(q("SELECT group_concat(id) FROM (SELECT id FROM library_albums ORDER BY id)"), "kept,solo");
  EXPECT_EQ(of_album("artist_id || '|' || album_type || '|' || total_tracks || '|' || album_dir", "kept"),
            w + "|live|3|/m/Live");
  EXPECT_EQ(of_album("album_dir", "solo"), "/m/Solo");
  // With folders on both albums left, a second pass finds no work, so running it at each start is
  // harmless.
  EXPECT_EQ(counts(consolidate()), "0 0 0 0 0") << "nothing is left for the next start";
}

TEST_F(AlbumMergeTest, AGroupThatCannotBeWrittenIsUndoneAloneAndRetried) {
  // A compilation of this title owned by "Various Artists" exists in another
  // folder: the new one cannot have that owner too (start-up index on
  // library, owner and title key).
  const std::string x = artist("x", "X"), y = artist("y", "Y"),
                    va = artist("various artists", "Various Artists");
  // The tracks of a1 and a2 lie in /m/Best1 and have two artists and no tags, so the group would
  // become a compilation of "Various Artists" and clash with this record. The folder keeps va-best
  // itself out of the group.
  album("va-best", va, "best of", "/m/Best2");
  album("a1", x, "best of");
  album("a2", y, "best of");
  track("a1", "/m/Best1/1.flac", x);
  track("a2", "/m/Best1/2.flac", y);
  track("a2", "/m/Best1/3.flac", y);
  album("s", y, "solo");
  track("s", "/m/Solo/1.flac", y);
  LogMark log;
  // Three records were read and one group was given up. What was done in that group before the
  // error counts neither as merged nor as duplicate.
  EXPECT_EQ(counts(consolidate()), "3 0 0 0 1");
  // "s" gets its folder although another group failed, since the undo is confined to one group. a1
  // and a2 keep a NULL folder, and that is what makes the next pass try them again.
  EXPECT_EQ(q("SELECT group_concat(c) FROM (SELECT id || ':' || quote(album_dir) || ':' || album_type AS c "
              "FROM library_albums ORDER BY id)"),
            "a1:NULL:album,a2:NULL:album,s:'/m/Solo':album,va-best:'/m/Best2':album");
  // a2 has more tracks and would survive, so a1's track was due to move to it. Finding it still on
  // a1 shows that the move was undone too.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks WHERE library_album_id = 'a1'"), "1");
  const std::string lines = log.since();
  // The text searched for stops before the list of columns, which is left to the database's
  // wording.
  EXPECT_NE(lines.find(
                "[WARN] 💿 Album « best of » de la bibliothèque " + std::to_string(lib_) +
                " laissé sans dossier : Propriétaire de l'album : error returned from database: (code: 2067) "
                "UNIQUE constraint failed: "),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("💿 Albums rassemblés"), std::string::npos) << lines;
  EXPECT_EQ(kal::test::database_checks(*pool_), kal::test::healthy);
}

// A generated library made old-style: one record per title and track artist,
// none with its folder, every title key the same. Consolidation must give
// back one album per folder, owned by its album-artist tag.
TEST_F(AlbumMergeTest, AGeneratedLibraryComesBackOneAlbumPerFolder) {
  kal::test::CatalogueSpec spec;
  spec.tracks_per_library = 80;
  spec.albums_per_library = 10;
  spec.artists = 8;
  spec.compilation_every = 3;
  spec.seed = 7;
  const auto cat = kal::test::generate_catalogue(*pool_, spec);
  const auto& lib = cat.libraries[0];
  // The index goes first because, with one title key for all, an artist with tracks in several
  // folders gets several records of the same owner and key. old_style has one row per track, so OR
  // IGNORE keeps one record per album and artist. The copy is made before the albums are deleted,
  // as it reads them. A TEMP table belongs to its connection, so all the steps go in one exec.
  exec(*pool_,
       "DROP INDEX idx_la_compat_0_2_4;"
       "CREATE TEMP TABLE old_style AS SELECT t.id AS track_id, "
       "'old-' || b.id || '-' || t.artist_id AS album_id, b.library_id, t.artist_id, b.title, b.cover_url "
       "FROM library_tracks t JOIN library_albums b ON b.id = t.library_album_id;"
       "DELETE FROM library_albums;"
       "INSERT OR IGNORE INTO library_albums (id, library_id, artist_id, title, title_normalized, cover_url) "
       "SELECT album_id, library_id, artist_id, title, 'greatest hits', cover_url FROM old_style;"
       "UPDATE library_tracks SET library_album_id = "
       "(SELECT album_id FROM old_style WHERE track_id = library_tracks.id);"
       "UPDATE library_albums SET total_tracks = "
       "(SELECT COUNT(*) FROM library_tracks WHERE library_album_id = library_albums.id);"
       "DROP TABLE old_style;");
  const std::int64_t old_records = std::stoll(q("SELECT COUNT(*) FROM library_albums"));

  std::map<std::string, std::set<std::string>> tracks_of, artists_of;  // by album folder
  std::map<std::string, std::string> owner_of;
  // The expected state comes from what the generator returned, not from the database, whose albums
  // have just been rewritten.
  for (const auto& a : lib.albums) owner_of[a.album_dir] = a.artist_id;
  std::map<std::string, std::string> dir_of_album;
  for (const auto& a : lib.albums) dir_of_album[a.id] = a.album_dir;
  for (const auto& t : lib.tracks) {
    tracks_of[dir_of_album[t.album_id]].insert(t.id);
    artists_of[dir_of_album[t.album_id]].insert(t.artist_id);
  }
  std::int64_t merged = 0;
  // A folder with one track artist has a single old record and merges nothing, so only folders
  // with two or more artists count as merged groups.
  for (const auto& [dir, artists] : artists_of) merged += artists.size() > 1 ? 1 : 0;

  const auto report = consolidate();
  // One record per folder remains and the others are duplicates: 25 old records over 10 folders
  // would give 15. No compilation is expected, since the album-artist tags name an owner for the
  // merged groups.
  EXPECT_EQ(counts(report), fmt::format("{} {} {} 0 0", old_records, merged,
                                        old_records - static_cast<std::int64_t>(tracks_of.size())));
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_albums WHERE album_dir IS NULL"), "0");
  for (const auto& [dir, tracks] : tracks_of) {
    const auto ids =
        Query("SELECT id FROM library_albums WHERE album_dir = ?").bind(dir).fetch_all<std::string>(*pool_);
    ASSERT_TRUE(ids && ids->size() == 1) << dir;
    const std::string& id = ids->front();
    const auto got = Query("SELECT id FROM library_tracks WHERE library_album_id = ?")
                         .bind(id)
                         .fetch_all<std::string>(*pool_)
                         .value();
    // Compared as sets, because the query gives no order.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), tracks) << dir;
    // A folder with several artists gets the owner named by its tags. With a single artist the old
    // record was alone, was not merged, and keeps that track artist as its owner.
    const std::string owner = artists_of[dir].size() > 1 ? owner_of[dir] : *artists_of[dir].begin();
    EXPECT_EQ(of_album("artist_id", id), owner) << dir;
    EXPECT_EQ(of_album("total_tracks", id), std::to_string(tracks.size())) << dir;
  }
  // Looks for artists whose stored counter differs from a fresh count. Those who lost their last
  // album are included, as the count for them is 0.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_artists la WHERE la.total_albums <> "
              "(SELECT COUNT(*) FROM library_albums b WHERE b.library_id = la.library_id "
              "AND b.artist_id = CAST(la.artist_id AS TEXT))"),
            "0");
  EXPECT_EQ(q("SELECT total_albums FROM library WHERE id = " + std::to_string(lib.id)),
            std::to_string(tracks_of.size()));
  EXPECT_EQ(kal::test::database_checks(*pool_), kal::test::healthy);
}

// ---- at start -----------------------------------------------------------

constexpr std::int64_t album_folders_version = 202609240001;

TEST(AlbumConsolidationAtStart, AnOlderFileIsConsolidatedWhenOpened) {
  kal::test::TempDir dir;
  const fs::path file = dir.path() / "kalvestra.db";
  {
    // The schema stops short of album_folders_version, so opening the application has to run the
    // remaining migrations first and consolidate afterwards.
    auto pool = kal::test::open_program_database(file, kal::test::migrations_before(album_folders_version));
    // The Hits folder is split over two records, one track under Xavier and two under Yvette; Solo
    // is a record of its own. No track carries an album-artist tag.
    exec(*pool,
         "INSERT INTO library (id, profil_id, name) VALUES (40, 1, 'Ancienne');"
         "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES "
         "('ar-x', 'Xavier', 'xavier', 'Xavier'), ('ar-y', 'Yvette', 'yvette', 'Yvette');"
         "INSERT INTO library_artists (library_id, artist_id) VALUES (40, 'ar-x'), (40, 'ar-y');"
         "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized) VALUES "
         "('al-x', 40, 'ar-x', 'Hits', 'hits'), ('al-y', 40, 'ar-y', 'Hits', 'hits'), "
         "('al-s', 40, 'ar-y', 'Solo', 'solo');"
         "INSERT INTO library_cache (id, path, duration) VALUES "
         "(1, '/old/Hits/1.flac', 60), (2, '/old/Hits/2.flac', 60), (3, '/old/Hits/3.flac', 60), "
         "(4, '/old/Solo/1.flac', 60);"
         "INSERT INTO library_files (id, library_id, cache_id, path, filename) VALUES "
         "('f1', 40, 1, '/old/Hits/1.flac', '1.flac'), ('f2', 40, 2, '/old/Hits/2.flac', '2.flac'), "
         "('f3', 40, 3, '/old/Hits/3.flac', '3.flac'), ('f4', 40, 4, '/old/Solo/1.flac', '1.flac');"
         "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, library_album_id, title, "
         "title_normalized, duration) VALUES "
         "('t1', 40, 'f1', 1, 'ar-x', 'al-x', 'a', 'a', 60), ('t2', 40, 'f2', 2, 'ar-y', 'al-y', 'b', 'b', "
         "60), "
         "('t3', 40, 'f3', 3, 'ar-y', 'al-y', 'c', 'c', 60), ('t4', 40, 'f4', 4, 'ar-y', 'al-s', 'd', 'd', "
         "60);");
    // The seeding pool is closed before AppState opens its own on the same file.
    pool->close();
  }
  LogMark log;
  auto state = kal::state::AppState::open(kal::test::url_of(file));
  ASSERT_TRUE(state) << state.error().text();
  auto& pool = *state->pool;
  // al-y survives with two tracks against one and takes over the third. Two track artists without
  // tags make it a compilation. al-s only receives its folder.
  EXPECT_EQ(
      kal::test::text_of(pool,
                         "SELECT group_concat(c) FROM (SELECT b.id || ':' || b.album_dir || ':' || "
                         "b.album_type || ':' || a.name || ':' || b.total_tracks AS c FROM library_albums b "
                         "JOIN artists a ON a.id = b.artist_id ORDER BY b.id)"),
      "al-s:/old/Solo:album:Yvette:1,al-y:/old/Hits:compilation:Various Artists:3");
  EXPECT_EQ(kal::test::text_of(pool, "SELECT total_albums FROM library WHERE id = 40"), "2");
  EXPECT_NE(log.since().find("[INFO] 💿 Albums rassemblés : 1 groupe(s), 1 fiche(s) en double supprimée(s), "
                             "1 compilation(s)\n"),
            std::string::npos)
      << log.since();
  EXPECT_EQ(kal::test::database_checks(pool), kal::test::healthy);
  state->pool->close();
}

TEST(AlbumConsolidationAtStart, AFailedPassIsLoggedAndTheStartGoesOn) {
  kal::test::TempDir dir;
  const fs::path file = dir.path() / "kalvestra.db";
  {
    auto pool = kal::test::open_program_database(file);
    // Dropping library_cache makes the very first read of the pass fail. The file is fully
    // migrated, so opening it does not bring the table back.
    exec(*pool,
         "INSERT INTO library (id, profil_id, name) VALUES (40, 1, 'L');"
         "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar-x', 'X', 'x', 'X');"
         "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized) "
         "VALUES ('al-x', 40, 'ar-x', 'Hits', 'hits');"
         "DROP TABLE library_cache;");
    pool->close();
  }
  LogMark log;
  auto state = kal::state::AppState::open(kal::test::url_of(file));
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_NE(
      log.since().find("[ERROR] ⚠️ Rassemblement des albums : Lecture des albums : error returned from "
                       "database: (code: 1) no such table: library_cache\n"),
      std::string::npos)
      << log.since();
  // The record still has no folder, so it remains due for consolidation at a later start.
  EXPECT_EQ(kal::test::text_of(*state->pool, "SELECT quote(album_dir) FROM library_albums"), "NULL");
  // A query on another table shows that the pool is still usable after the failed pass.
  EXPECT_TRUE(Query("SELECT COUNT(*) FROM settings").fetch_one<std::int64_t>(*state->pool));
  state->pool->close();
}

}  // namespace
