// The copies of the cache entry's genre, format and bit depth and of the
// file's size and extension on the track row: on a generated catalogue with
// genres equal but for letter case or accents, empty and NULL genres, tracks
// without a cache entry or an artist, NULL sizes and formats, the statistics
// and the genre cards answer what the statements that joined the cache and
// file rows answered; every writer keeps the copies, and the lowered genre
// is the genre's or cleared when a plain statement changed the genre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/icu/lower.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/library/library_genre_repository.hpp"
#include "repository/library/library_stats_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace repo = kal::repository::library;
using kal::mapper::library::GenreStat;
using kal::test::exec;

// Tracks whose copies differ from their cache entry and file row.
constexpr std::string_view stale_copies_sql =
    "SELECT COUNT(*) FROM library_tracks lt INNER JOIN library_files lf ON lf.id = lt.file_id "
    "LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.cache_genre IS NOT lc.genre OR lt.cache_audio_format IS NOT lc.audio_format "
    "OR lt.cache_bits_per_sample IS NOT lc.bits_per_sample OR lt.cache_sample_rate IS NOT lc.sample_rate "
    "OR lt.file_size IS NOT lf.size "
    "OR lt.file_extension IS NOT lf.extension OR lt.genre_lower IS NOT lc.genre_lower";

// Cache entries whose lowered genre is neither cleared nor the genre's.
constexpr std::string_view wrong_lowered_sql =
    "SELECT COUNT(*) FROM library_cache WHERE genre_lower IS NOT NULL "
    "AND genre_lower IS NOT kal_lower(COALESCE(genre, ''))";

// The statements as they read before the copies were kept on the row.
constexpr std::string_view old_totals =
    "SELECT COUNT(*), CAST(COALESCE(SUM(COALESCE(lt.duration, 0)), 0) AS REAL), "
    "CAST(COALESCE(SUM(lf.size), 0) AS INTEGER), CAST(COALESCE(AVG(NULLIF(lt.bitrate, 0)), 0) AS REAL), "
    "CAST(COALESCE(SUM(lt.play_count), 0) AS INTEGER) "
    "FROM library_tracks lt INNER JOIN library_files lf ON lf.id = lt.file_id WHERE lt.library_id = ?";
// Each pair is a trace label and its statement. The order must match the counts array in
// expect_answers_as_joined, which is paired by index. The inner join drops tracks without a cache
// entry, and a NULL bit depth meets neither quality test; 'Flac' at 16 bits counts as lossless, at
// 24 as hires.
constexpr std::string_view old_counts[][2] = {
    {"genres",
     "SELECT COUNT(DISTINCT kal_lower(lc.genre)) FROM library_tracks lt "
     "INNER JOIN library_cache lc ON lc.id = lt.cache_id "
     "WHERE lt.library_id = ? AND lc.genre IS NOT NULL AND lc.genre != ''"},
    {"hires",
     "SELECT COUNT(*) FROM library_tracks lt INNER JOIN library_cache lc ON lc.id = lt.cache_id "
     "WHERE lt.library_id = ? AND lc.bits_per_sample >= 24"},
    {"lossless",
     "SELECT COUNT(*) FROM library_tracks lt INNER JOIN library_cache lc ON lc.id = lt.cache_id "
     "WHERE lt.library_id = ? AND lc.bits_per_sample = 16 "
     "AND LOWER(lc.audio_format) IN ('flac', 'wav', 'alac', 'aiff')"},
};
// The name falls back from the cache format to the file extension to an empty string, so a track
// with neither is still counted. Upper-casing before grouping puts 'Flac' and 'FLAC' in one row.
constexpr std::string_view old_formats =
    "SELECT UPPER(COALESCE(lc.audio_format, lf.extension, '')) AS name, COUNT(*) AS count "
    "FROM library_tracks lt INNER JOIN library_files lf ON lf.id = lt.file_id "
    "LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ? GROUP BY 1 ORDER BY count DESC, name";
// Spellings are counted first, then ranked within their lowered key. Five tracks of 'Rock' and two
// of 'ROCK' give one row, 'Rock' with 7; equal counts are settled by the spelling's sort order.
constexpr std::string_view old_top_genres =
    "WITH t AS MATERIALIZED (SELECT lc.genre AS genre, kal_lower(lc.genre) AS k FROM library_tracks lt "
    "INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ? AND lc.genre IS NOT NULL AND lc.genre != ''), "
    "spellings AS (SELECT k, genre, COUNT(*) AS n FROM t GROUP BY k, genre), "
    "ranked AS (SELECT genre, ROW_NUMBER() OVER (PARTITION BY k ORDER BY n DESC, genre) AS r, "
    "SUM(n) OVER (PARTITION BY k) AS total FROM spellings) "
    "SELECT genre, total FROM ranked WHERE r = 1 ORDER BY total DESC, genre LIMIT 10";
// UNION drops repeated pairs of artist and track, so a main artist who is also credited on the
// same track counts once. UNION ALL would count that track twice. ?1 appears twice but takes a
// single bind.
constexpr std::string_view old_top_artists =
    "SELECT a.name, COUNT(*) AS n FROM ("
    "SELECT artist_id, id AS track_id FROM library_tracks WHERE library_id = ?1 AND artist_id IS NOT NULL "
    "UNION SELECT artist_id, library_track_id FROM library_track_artists WHERE library_id = ?1) p "
    "INNER JOIN artists a ON a.id = p.artist_id GROUP BY a.id ORDER BY n DESC, a.name LIMIT 10";
// Shared opening of the two statements below, joined to them as adjacent string literals. tagged
// has one row per track with a non-empty genre; names picks the most used spelling for each key.
// Its one placeholder is the library id, so that is bound before whatever the following SELECT
// takes.
#define KAL_OLD_GENRE_SET                                                                                    \
  "WITH tagged AS MATERIALIZED ("                                                                            \
  "SELECT lc.genre AS genre, kal_lower(lc.genre) AS k, lt.id AS track_id, lt.library_album_id AS album_id, " \
  "lt.artist_id AS artist_id, lt.last_played_at AS last_played_at "                                          \
  "FROM library_cache lc INNER JOIN library_tracks lt ON lt.cache_id = lc.id "                               \
  "WHERE lt.library_id = ? AND lc.genre IS NOT NULL AND lc.genre != ''), "                                   \
  "names AS (SELECT k, name FROM (SELECT k, genre AS name, "                                                 \
  "ROW_NUMBER() OVER (PARTITION BY k ORDER BY COUNT(*) DESC, genre) AS r FROM tagged GROUP BY k, genre) "    \
  "WHERE r = 1) "
// Albums are counted by la.id, so a track without an album, or whose album row is gone, adds to
// the tracks but not to the albums. The '-' for a genre never played matches the value_or("-") on
// the repository's side.
constexpr std::string_view old_genres = KAL_OLD_GENRE_SET
    "SELECT n.name, s.total_albums, s.total_tracks, COALESCE(s.last_played_at, '-') FROM ("
    "SELECT g.k AS k, COUNT(DISTINCT la.id) AS total_albums, COUNT(*) AS total_tracks, "
    "MAX(g.last_played_at) AS last_played_at "
    "FROM tagged g LEFT JOIN library_albums la ON la.id = g.album_id GROUP BY g.k) s "
    "JOIN names n ON n.k = s.k ORDER BY s.total_tracks DESC, n.name";
// The two HAVING placeholders are the least number of tracks, then of artists. COUNT(DISTINCT)
// skips NULL, so a genre whose tracks all lack a main artist has 0 artists and fails even a
// minimum of 1.
constexpr std::string_view old_mix = KAL_OLD_GENRE_SET
    "SELECT n.name, s.c, s.artists FROM ("
    "SELECT g.k AS k, COUNT(*) AS c, COUNT(DISTINCT g.artist_id) AS artists FROM tagged g GROUP BY g.k "
    "HAVING c >= ? AND artists >= ?) s "
    "JOIN names n ON n.k = s.k ORDER BY s.c DESC, n.name";
#undef KAL_OLD_GENRE_SET
// Up to three main artists per lowered genre, by number of tracks and then by name. Credits in
// library_track_artists play no part here.
constexpr std::string_view old_genre_artists =
    "SELECT k, name FROM ("
    "SELECT t.k AS k, a.name AS name, "
    "ROW_NUMBER() OVER (PARTITION BY t.k ORDER BY COUNT(*) DESC, a.name) AS rang FROM ("
    "SELECT kal_lower(lc.genre) AS k, lt.artist_id AS artist_id FROM library_tracks lt "
    "JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ? AND lc.genre IS NOT NULL AND lc.genre != '') t "
    "JOIN artists a ON a.id = t.artist_id GROUP BY t.k, a.id) "
    "WHERE rang <= 3 ORDER BY k, rang";

// Every row of a statement as text, its columns joined by "|".
std::vector<std::string> rows_of(db::Executor ex, std::string_view sql, std::int64_t library_id,
                                 std::vector<std::int64_t> more = {}) {
  db::Query q(sql);
  // Binds go by position: the library id must be the statement's first parameter, and the values
  // of more follow in the order given.
  q.bind(library_id);
  for (const std::int64_t v : more) q.bind(v);
  std::vector<std::string> out;
  auto r = q.for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    std::string line;
    for (int i = 0; i < row.column_count(); ++i) {
      if (i) line += '|';
      // Text is tried first, and a column that can't be read that way is read as an integer. A
      // genre row thus becomes "Rock|7", the shape that lines() builds. NULL is written out as
      // "NULL" so that it stays distinct from an empty string.
      if (auto text = row.get<std::optional<std::string>>(i))
        line += text->value_or("NULL");
      else
        line += std::to_string(row.get<std::int64_t>(i).value());
    }
    out.push_back(std::move(line));
    return db::Step::Next;
  });
  // A failure marks the test failed without stopping it; the rows gathered so far are still
  // returned.
  EXPECT_TRUE(r) << sql;
  return out;
}

// Keeps the order of the answer, so comparing with rows_of also checks the sorting.
std::vector<std::string> lines(const std::vector<GenreStat>& stats) {
  std::vector<std::string> out;
  for (const auto& s : stats) out.push_back(s.name + "|" + std::to_string(s.count));
  return out;
}

class TrackStatCopiesTest : public ::testing::Test {
 protected:
  // Runs before each test, which gets a database of its own. The order of the statements matters:
  // where two conditions meet on one id, the later one wins. Cache id 143 (11 * 13) ends as
  // 'électro', id 187 (11 * 17) as an empty genre, id 323 (17 * 19) as NULL.
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    kal::test::CatalogueSpec spec;
    spec.tracks_per_library = 900;
    spec.albums_per_library = 60;
    spec.artists = 30;
    spec.libraries = 2;
    spec.seed = 9;
    cat_ = kal::test::generate_catalogue(*pool_, spec);
    library_ = cat_.libraries[0].id;
    // Written the way other writers would: through the cache and file rows,
    // whose triggers must carry the change to the tracks.
    exec(*pool_, "UPDATE library_cache SET genre = upper(genre) WHERE id % 7 = 0");
    // Three spellings that differ in the case of É as well. Lowering ASCII letters alone would
    // leave two keys, 'Électro' for the first and third and 'électro' for the second, and the
    // genre counts would be off.
    exec(*pool_, "UPDATE library_cache SET genre = 'Électro' WHERE id % 11 = 0");
    exec(*pool_, "UPDATE library_cache SET genre = 'électro' WHERE id % 13 = 0");
    exec(*pool_, "UPDATE library_cache SET genre = 'ÉLECTRO' WHERE id % 41 = 0");
    exec(*pool_, "UPDATE library_cache SET genre = '' WHERE id % 17 = 0");
    exec(*pool_, "UPDATE library_cache SET genre = NULL WHERE id % 19 = 0");
    // A single blank is not the empty string, so it passes the != '' filter and counts as a genre
    // of its own.
    exec(*pool_, "UPDATE library_cache SET genre = ' ' WHERE id % 43 = 0");
    exec(*pool_, "UPDATE library_cache SET audio_format = NULL WHERE id % 5 = 0");
    // Runs after the formats were cleared, so id 10 has 'Flac' again. The next two statements
    // change some of these depths: id 19 becomes 24 bits, id 37 gets NULL and counts as neither
    // hires nor lossless.
    exec(*pool_, "UPDATE library_cache SET audio_format = 'Flac', bits_per_sample = 16 WHERE id % 9 = 1");
    exec(*pool_, "UPDATE library_cache SET bits_per_sample = 24 WHERE id % 8 = 3");
    exec(*pool_, "UPDATE library_cache SET bits_per_sample = NULL WHERE id % 8 = 5");
    exec(*pool_, "UPDATE library_cache SET sample_rate = 96000 WHERE id % 6 = 1");
    // Comes after the other cache changes. For the tracks of a deleted entry, the LEFT JOIN in
    // stale_copies_sql gives NULL, so their copies have to become NULL too.
    exec(*pool_, "DELETE FROM library_cache WHERE id % 29 = 0");
    exec(*pool_, "UPDATE library_files SET size = NULL WHERE rowid % 31 = 0");
    // NULL stays NULL through the arithmetic, so a file row matched by both this and the statement
    // above keeps no size, and SUM skips it.
    exec(*pool_, "UPDATE library_files SET size = size * 3 + 1 WHERE rowid % 37 = 0");
    // Together with a missing cache format, this reaches the empty name at the end of the format
    // fallback.
    exec(*pool_, "UPDATE library_files SET extension = NULL WHERE rowid % 47 = 0");
    exec(*pool_, "UPDATE library_tracks SET artist_id = NULL WHERE rowid % 23 = 0");
    exec(*pool_, "UPDATE library_tracks SET library_album_id = NULL WHERE rowid % 53 = 0");
    // The month runs from 1 to 9, so the '0' before it always makes two digits and MAX on the text
    // finds the latest date. Row 14 gets play count 5 and '2026-06-01 10:00:00'; row 16 was never
    // played.
    exec(*pool_,
         "UPDATE library_tracks SET play_count = rowid % 9, "
         "last_played_at = CASE WHEN rowid % 4 = 0 THEN NULL ELSE '2026-0' || (rowid % 9 + 1) || '-01 10:00:00' END");
    // A bitrate of 0 is left out of the average by NULLIF, while a NULL duration adds 0 to the
    // sum.
    exec(*pool_, "UPDATE library_tracks SET duration = NULL, bitrate = 0 WHERE rowid % 27 = 0");
    // Credits: a track's own main artist credited again, a credit on a track
    // without a main artist, credits dropped; more tracks for a few artists.
    exec(*pool_,
         "INSERT OR IGNORE INTO library_track_artists (library_id, library_track_id, artist_id) "
         "SELECT library_id, id, artist_id FROM library_tracks WHERE artist_id IS NOT NULL AND rowid % 3 = 0");
    exec(*pool_, "DELETE FROM library_track_artists WHERE rowid % 5 = 0");
    // Gives every tenth track of one library the same main artist, so that the artist rankings
    // have a clear leader. The credits copied above were taken from the artists the tracks had
    // before this.
    exec(*pool_,
         "UPDATE library_tracks SET artist_id = (SELECT artist_id FROM library_tracks WHERE rowid = 1) "
         "WHERE rowid % 10 = 1 AND library_id = (SELECT library_id FROM library_tracks WHERE rowid = 1)");
  }
  void TearDown() override { pool_->close(); }

  // 0 means that both checks hold. IS NOT treats two NULLs as equal and NULL against a value as
  // different, so a copy left behind on a track without a cache entry is counted. A lowered genre
  // on the cache entry may be NULL, but the track must then hold NULL as well.
  std::int64_t stale() {
    return db::Query(stale_copies_sql).fetch_one<std::int64_t>(*pool_).value() +
           db::Query(wrong_lowered_sql).fetch_one<std::int64_t>(*pool_).value();
  }

  // Compares the repositories with the joined statements for every generated library. A failed
  // ASSERT leaves this function but not the calling test, and the remaining libraries are then not
  // compared.
  void expect_answers_as_joined() {
    for (const auto& lib : cat_.libraries) {
      SCOPED_TRACE("library " + std::to_string(lib.id));
      // The casts in old_totals fix the column types that the getters below ask for. The quality
      // counts are not filled in here; they are checked further down by way of the separate count
      // functions.
      auto old = db::Query(old_totals).bind(lib.id).fetch_one<repo::LibraryTotals>(
          *pool_, [](const db::Row& row) -> db::DbResult<repo::LibraryTotals> {
            return repo::LibraryTotals{row.get<std::int64_t>(0).value(), row.get<double>(1).value(),
                                       row.get<std::int64_t>(2).value(), row.get<double>(3).value(),
                                       row.get<std::int64_t>(4).value()};
          });
      auto got = repo::LibraryStatsRepository::get_totals(*pool_, lib.id);
      ASSERT_TRUE(old && got);
      EXPECT_EQ(got->total_tracks, old->total_tracks);
      EXPECT_EQ(got->total_size_bytes, old->total_size_bytes);
      EXPECT_EQ(got->total_play_count, old->total_play_count);
      // Summed in another row order: equal up to the rounding of the sum.
      EXPECT_NEAR(got->total_duration_sec, old->total_duration_sec, 1e-9 * old->total_duration_sec);
      // The tolerance is relative: for an average of 800 it is 0.0000008. When the old value is 0,
      // it is 0 too, and the answer must match exactly.
      EXPECT_NEAR(got->avg_bitrate, old->avg_bitrate, 1e-9 * old->avg_bitrate);
      // Ties the totals' quality counts to the count functions, which the loop below compares with
      // the joined statements; the two steps together cover the totals.
      EXPECT_EQ(got->quality_hires, repo::LibraryStatsRepository::count_hires(*pool_, lib.id).value());
      EXPECT_EQ(got->quality_lossless, repo::LibraryStatsRepository::count_lossless(*pool_, lib.id).value());
      using Count = repo::LibraryStatsRepository::DbResult<std::int64_t> (*)(db::Executor, std::int64_t);
      const Count counts[] = {&repo::LibraryStatsRepository::count_genres, &repo::LibraryStatsRepository::count_hires,
                              &repo::LibraryStatsRepository::count_lossless};
      for (std::size_t i = 0; i < std::size(counts); ++i) {
        SCOPED_TRACE(old_counts[i][0]);
        EXPECT_EQ(counts[i](*pool_, lib.id).value(), db::Query(old_counts[i][1]).bind(lib.id).fetch_one<std::int64_t>(*pool_).value());
      }
      EXPECT_EQ(lines(repo::LibraryStatsRepository::get_formats(*pool_, lib.id).value()),
                rows_of(*pool_, old_formats, lib.id));
      EXPECT_EQ(lines(repo::LibraryStatsRepository::get_top_genres(*pool_, lib.id).value()),
                rows_of(*pool_, old_top_genres, lib.id));
      EXPECT_EQ(lines(repo::LibraryStatsRepository::get_top_artists(*pool_, lib.id).value()),
                rows_of(*pool_, old_top_artists, lib.id));

      auto genres = repo::LibraryGenreRepository::find_all_genres(*pool_, lib.id);
      ASSERT_TRUE(genres);
      std::vector<std::string> got_genres, got_artists;
      for (const auto& g : *genres) {
        // Must build the same columns in the same order as old_genres, since the rows are compared
        // as text.
        got_genres.push_back(g.name + "|" + std::to_string(g.total_albums) + "|" + std::to_string(g.total_tracks) +
                             "|" + g.last_played_at.value_or("-"));
        // Keyed by the lowered name, because old_genre_artists returns the key and not the
        // spelling shown.
        for (const auto& a : g.top_artists) got_artists.push_back(kal::platform::icu::to_lower(g.name) + "|" + a);
      }
      EXPECT_EQ(got_genres, rows_of(*pool_, old_genres, lib.id));
      // One side lists genres in the repository's order, the other by key, so both are sorted
      // before comparing. This checks which artists are named for a genre, not their rank.
      std::sort(got_artists.begin(), got_artists.end());
      std::vector<std::string> want_artists = rows_of(*pool_, old_genre_artists, lib.id);
      std::sort(want_artists.begin(), want_artists.end());
      EXPECT_EQ(got_artists, want_artists);
      // Guards against a catalogue so poor in genres that equal lists would prove little.
      EXPECT_GT(got_genres.size(), 8u);
      // Pairs of least tracks and least artists. With 1 and 1, every genre that has at least one
      // main artist passes; the other two pairs set higher bars.
      for (const auto& [tracks, artists] : {std::pair<std::int64_t, std::int64_t>{30, 5}, {1, 1}, {200, 20}}) {
        auto mix = repo::LibraryGenreRepository::find_mix_genres(*pool_, lib.id, tracks, artists);
        ASSERT_TRUE(mix);
        std::vector<std::string> got_mix;
        for (const auto& m : *mix)
          got_mix.push_back(m.name + "|" + std::to_string(m.tracks) + "|" + std::to_string(m.artists));
        EXPECT_EQ(got_mix, rows_of(*pool_, old_mix, lib.id, {tracks, artists}));
      }
    }
  }

  // Declared before pool_, so it is destroyed after it: the directory outlives the fixture's hold
  // on the database inside.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  kal::test::Catalogue cat_;
  std::int64_t library_ = 0;
};

TEST_F(TrackStatCopiesTest, StatisticsAndGenresAnswerAsTheJoinedStatements) {
  // Checked first, so that a copy missed by a trigger is reported as such and not just as a wrong
  // statistic further on.
  EXPECT_EQ(stale(), 0);
  expect_answers_as_joined();
}

// Runs the writers one after another on the same database and calls stale() between them, so a
// failure points to the last writer. Later steps build on earlier ones: the track is moved to the
// entry that the upsert has just changed.
TEST_F(TrackStatCopiesTest, EveryWriterKeepsTheCopies) {
  using repo::LibraryTrackRepository;
  const auto& lib = cat_.libraries[0];
  const auto& track = lib.tracks[1];
  // The import's and the tag editor's upsert of the cache entry.
  auto entry = db::Query("SELECT * FROM library_cache WHERE id = ?")
                   .bind(lib.tracks[2].cache_id)
                   .fetch_one<kal::entity::library::LibraryCache>(*pool_, repo::library_cache_from_row);
  ASSERT_TRUE(entry);
  // The entry is found again by its path. The new genre, format and depth must reach the tracks
  // that already refer to it.
  kal::entity::library::LibraryCacheCreate upsert;
  upsert.path = entry->path;
  upsert.genre = "Nouvelle Vague";
  upsert.audio_format = "wav";
  upsert.bits_per_sample = 32;
  ASSERT_TRUE(repo::LibraryCacheRepository::upsert_library_cache(*pool_, upsert));
  EXPECT_EQ(stale(), 0);
  // stale() accepts a cleared lowered genre on the entry, so this checks separately that the
  // upsert fills it in.
  EXPECT_EQ(kal::test::text_of(*pool_, "SELECT genre_lower FROM library_cache WHERE id = " +
                                           std::to_string(lib.tracks[2].cache_id)),
            "nouvelle vague");
  // A file rewritten in place.
  ASSERT_TRUE(repo::LibraryFilesRepository::mark_as_indexed(*pool_, track.file_id, "2026-12-01 00:00:00", 123456));
  // A size or extension changed on the file row but not on its track would be counted here.
  EXPECT_EQ(stale(), 0);
  // A track moved to another entry by a rescan, then to none.
  repo::LibraryTrackRefresh refresh;
  refresh.cache_id = lib.tracks[2].cache_id;
  refresh.title = "Moved";
  refresh.title_normalized = "moved";
  ASSERT_TRUE(repo::refresh_library_track(*pool_, track.id, refresh));
  EXPECT_EQ(stale(), 0);
  // Without an entry, the genre, its lowered form, the format, the depth and the sample rate must
  // all turn NULL; the copies of size and extension still have to match the file row.
  refresh.cache_id.reset();
  ASSERT_TRUE(repo::refresh_library_track(*pool_, track.id, refresh));
  EXPECT_EQ(stale(), 0);
  // The import's insert, which writes the copies itself, and the insert of
  // an existing file's track.
  exec(*pool_, "DELETE FROM library_tracks WHERE id = '" + lib.tracks[3].id + "'");
  repo::LibraryTrackCreate c;
  c.library_id = lib.id;
  // The file of one track is paired with the cache entry of another, so the copies must follow the
  // cache_id given here, not the entry the file had before.
  c.file_id = lib.tracks[3].file_id;
  c.cache_id = lib.tracks[4].cache_id;
  c.title = "New";
  c.title_normalized = "new";
  ASSERT_TRUE(LibraryTrackRepository::insert_new_library_track(*pool_, c));
  // Same values again, now that the file has a track: the call must succeed, and whatever row it
  // leaves must hold matching copies.
  ASSERT_TRUE(LibraryTrackRepository::insert_library_track(*pool_, c));
  EXPECT_EQ(stale(), 0);
  // A file row renamed with another extension; an entry deleted.
  exec(*pool_, "UPDATE library_files SET extension = 'opus' WHERE id = '" + lib.tracks[5].file_id + "'");
  // Deletes the entry directly, without touching the track, so clearing the copies is left to the
  // database.
  exec(*pool_, "DELETE FROM library_cache WHERE id = " + std::to_string(lib.tracks[6].cache_id));
  EXPECT_EQ(stale(), 0);
  // The statistics are compared once more on the changed rows, which now include a 32-bit entry:
  // it counts as hires, although its format 'wav' is in the lossless list.
  expect_answers_as_joined();
}

}  // namespace
