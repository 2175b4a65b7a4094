#include "repository/library/library_stats_repository.hpp"

#include <utility>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::GenreStat;
using mapper::library::TrackPlayStat;

namespace {

constexpr std::string_view totals_sql =
    "SELECT COUNT(*), CAST(COALESCE(SUM(COALESCE(lt.duration, 0)), 0) AS REAL), "
    "CAST(COALESCE(SUM(lf.size), 0) AS INTEGER), CAST(COALESCE(AVG(NULLIF(lt.bitrate, 0)), 0) AS REAL), "
    "CAST(COALESCE(SUM(lt.play_count), 0) AS INTEGER) "
    "FROM library_tracks lt INNER JOIN library_files lf ON lf.id = lt.file_id WHERE lt.library_id = ?";

constexpr std::string_view albums_sql = "SELECT COUNT(*) FROM library_albums WHERE library_id = ?";

// library_artists.artist_id has INTEGER affinity: compare as text.
constexpr std::string_view artists_sql =
    "SELECT COUNT(*) FROM ("
    "SELECT CAST(artist_id AS TEXT) FROM library_artists WHERE library_id = ?1 "
    "INTERSECT SELECT * FROM ("
    "SELECT artist_id FROM library_tracks WHERE library_id = ?1 AND artist_id IS NOT NULL "
    "UNION SELECT artist_id FROM library_track_artists WHERE library_id = ?1 "
    "UNION SELECT artist_id FROM library_albums WHERE library_id = ?1 AND artist_id IS NOT NULL))";

constexpr std::string_view genres_sql =
    "SELECT COUNT(DISTINCT kal_lower(lc.genre)) FROM library_tracks lt "
    "INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ? AND lc.genre IS NOT NULL AND lc.genre != ''";

constexpr std::string_view formats_sql =
    "SELECT UPPER(COALESCE(lc.audio_format, lf.extension, '')) AS name, COUNT(*) AS count "
    "FROM library_tracks lt INNER JOIN library_files lf ON lf.id = lt.file_id "
    "LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ? GROUP BY 1 ORDER BY count DESC, name";

constexpr std::string_view hires_sql =
    "SELECT COUNT(*) FROM library_tracks lt INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ? AND lc.bits_per_sample >= 24";

// The format names compared are ASCII, so LOWER is exact here.
constexpr std::string_view lossless_sql =
    "SELECT COUNT(*) FROM library_tracks lt INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ? AND lc.bits_per_sample = 16 "
    "AND LOWER(lc.audio_format) IN ('flac', 'wav', 'alac', 'aiff')";

constexpr std::string_view top_genres_sql =
    "WITH t AS MATERIALIZED (SELECT lc.genre AS genre, kal_lower(lc.genre) AS k FROM library_tracks lt "
    "INNER JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.library_id = ? AND lc.genre IS NOT NULL AND lc.genre != ''), "
    "spellings AS (SELECT k, genre, COUNT(*) AS n FROM t GROUP BY k, genre), "
    "ranked AS (SELECT genre, ROW_NUMBER() OVER (PARTITION BY k ORDER BY n DESC, genre) AS r, "
    "SUM(n) OVER (PARTITION BY k) AS total FROM spellings) "
    "SELECT genre, total FROM ranked WHERE r = 1 ORDER BY total DESC, genre LIMIT 10";

constexpr std::string_view top_artists_sql =
    "SELECT a.name, COUNT(*) AS n FROM ("
    "SELECT artist_id, id AS track_id FROM library_tracks WHERE library_id = ?1 AND artist_id IS NOT NULL "
    "UNION SELECT artist_id, library_track_id FROM library_track_artists WHERE library_id = ?1) p "
    "INNER JOIN artists a ON a.id = p.artist_id GROUP BY a.id ORDER BY n DESC, a.name LIMIT 10";

constexpr std::string_view top_played_sql =
    "SELECT COALESCE(lt.title, '') AS title, COALESCE(NULLIF(lc.artist, ''), a.name, '') AS artist, "
    "lt.play_count AS play_count, lc.thumbnail_path AS thumbnail_path "
    "FROM library_tracks lt LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "LEFT JOIN artists a ON a.id = lt.artist_id "
    "WHERE lt.library_id = ? AND lt.play_count > 0 ORDER BY lt.play_count DESC, lt.id LIMIT 10";

db::DbResult<std::int64_t> count(db::Executor ex, std::string_view sql, std::int64_t library_id) {
  return db::Query(sql).bind(library_id).fetch_one<std::int64_t>(ex);
}

db::DbResult<std::vector<GenreStat>> name_counts(db::Executor ex, std::string_view sql, std::int64_t library_id) {
  return db::Query(sql).bind(library_id).fetch_all<GenreStat>(ex, [](const db::Row& row) -> db::DbResult<GenreStat> {
    GenreStat s;
    if (auto r = db::decode(row, 0, s.name); !r) return db::fail(std::move(r.error()));
    if (auto r = db::decode(row, 1, s.count); !r) return db::fail(std::move(r.error()));
    return s;
  });
}

}  // namespace

db::DbResult<LibraryTotals> LibraryStatsRepository::get_totals(db::Executor ex, std::int64_t library_id) {
  return db::Query(totals_sql).bind(library_id).fetch_one<LibraryTotals>(
      ex, [](const db::Row& row) -> db::DbResult<LibraryTotals> {
        LibraryTotals t;
        if (auto r = db::decode(row, 0, t.total_tracks); !r) return db::fail(std::move(r.error()));
        if (auto r = db::decode(row, 1, t.total_duration_sec); !r) return db::fail(std::move(r.error()));
        if (auto r = db::decode(row, 2, t.total_size_bytes); !r) return db::fail(std::move(r.error()));
        if (auto r = db::decode(row, 3, t.avg_bitrate); !r) return db::fail(std::move(r.error()));
        if (auto r = db::decode(row, 4, t.total_play_count); !r) return db::fail(std::move(r.error()));
        return t;
      });
}

db::DbResult<std::int64_t> LibraryStatsRepository::count_albums(db::Executor ex, std::int64_t library_id) {
  return count(ex, albums_sql, library_id);
}

db::DbResult<std::int64_t> LibraryStatsRepository::count_artists(db::Executor ex, std::int64_t library_id) {
  return count(ex, artists_sql, library_id);
}

db::DbResult<std::int64_t> LibraryStatsRepository::count_genres(db::Executor ex, std::int64_t library_id) {
  return count(ex, genres_sql, library_id);
}

db::DbResult<std::vector<GenreStat>> LibraryStatsRepository::get_formats(db::Executor ex, std::int64_t library_id) {
  return name_counts(ex, formats_sql, library_id);
}

db::DbResult<std::int64_t> LibraryStatsRepository::count_hires(db::Executor ex, std::int64_t library_id) {
  return count(ex, hires_sql, library_id);
}

db::DbResult<std::int64_t> LibraryStatsRepository::count_lossless(db::Executor ex, std::int64_t library_id) {
  return count(ex, lossless_sql, library_id);
}

db::DbResult<std::vector<GenreStat>> LibraryStatsRepository::get_top_genres(db::Executor ex,
                                                                           std::int64_t library_id) {
  return name_counts(ex, top_genres_sql, library_id);
}

db::DbResult<std::vector<GenreStat>> LibraryStatsRepository::get_top_artists(db::Executor ex,
                                                                            std::int64_t library_id) {
  return name_counts(ex, top_artists_sql, library_id);
}

db::DbResult<std::vector<TrackPlayStat>> LibraryStatsRepository::get_top_played(db::Executor ex,
                                                                               std::int64_t library_id) {
  return db::Query(top_played_sql).bind(library_id).fetch_all<TrackPlayStat>(
      ex, [](const db::Row& row) -> db::DbResult<TrackPlayStat> {
        TrackPlayStat s;
        db::RowReader r(row);
        r("title", s.title)("artist", s.artist)("play_count", s.play_count)("thumbnail_path", s.thumbnail_path);
        if (!r) return db::fail(r.error());
        return s;
      });
}

}  // namespace kal::repository::library
