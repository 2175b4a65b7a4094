#include "repository/library/library_stats_repository.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/library/id_list.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::GenreStat;
using mapper::library::TrackPlayStat;

namespace {

// Every statement over the library's tracks but the artists' reads
// idx_lt_stats alone: the
// copies of the cache entry's genre, format and bit depth and of the file's
// size and extension are on the track row. A copy of the cache entry is NULL
// when the track has none, as the entry's columns were through a join; every
// track has its file (file_id NOT NULL, deleted with it).
#define KAL_STATS_FROM "FROM library_tracks INDEXED BY idx_lt_stats WHERE library_id = ?"

// The quality counts of hires_sql and lossless_sql in the same pass.
constexpr std::string_view totals_sql =
    "SELECT COUNT(*), CAST(COALESCE(SUM(COALESCE(duration, 0)), 0) AS REAL), "
    "CAST(COALESCE(SUM(file_size), 0) AS INTEGER), CAST(COALESCE(AVG(NULLIF(bitrate, 0)), 0) AS REAL), "
    "CAST(COALESCE(SUM(play_count), 0) AS INTEGER), COUNT(*) FILTER (WHERE cache_bits_per_sample >= 24), "
    "COUNT(*) FILTER (WHERE cache_bits_per_sample = 16 "
    "AND LOWER(cache_audio_format) IN ('flac', 'wav', 'alac', 'aiff')) " KAL_STATS_FROM;

constexpr std::string_view albums_sql = "SELECT COUNT(*) FROM library_albums WHERE library_id = ?";

// library_artists.artist_id has INTEGER affinity: compare as text. Each of
// the library's artists (a few thousand) is looked up by index in the
// tracks' main artists, then the credits, then the albums, rather than the
// three sets being gathered whole (a credit by its artist's index: the
// library's own would walk every credit).
constexpr std::string_view artists_sql =
    "SELECT COUNT(DISTINCT t) FROM (SELECT CAST(artist_id AS TEXT) AS t FROM library_artists WHERE library_id = ?1) "
    "WHERE EXISTS (SELECT 1 FROM library_tracks INDEXED BY idx_lt_artist_tracks "
    "WHERE library_id = ?1 AND artist_id = t) "
    "OR EXISTS (SELECT 1 FROM library_track_artists WHERE artist_id = t AND +library_id = ?1) "
    "OR EXISTS (SELECT 1 FROM library_albums WHERE library_id = ?1 AND artist_id = t)";

// The spellings first (a few hundred), each lower-cased once.
constexpr std::string_view genres_sql =
    "SELECT COUNT(DISTINCT kal_lower(g)) FROM (SELECT DISTINCT cache_genre AS g " KAL_STATS_FROM
    " AND cache_genre IS NOT NULL AND cache_genre != '')";

// Counted here by spelling (a handful), then upper-cased: a GROUP BY on the
// expression sorts every row.
constexpr std::string_view formats_sql =
    "SELECT COALESCE(cache_audio_format, file_extension, '') " KAL_STATS_FROM;

constexpr std::string_view hires_sql = "SELECT COUNT(*) " KAL_STATS_FROM " AND cache_bits_per_sample >= 24";

// The format names compared are ASCII, so LOWER is exact here.
constexpr std::string_view lossless_sql = "SELECT COUNT(*) " KAL_STATS_FROM
                                          " AND cache_bits_per_sample = 16 "
                                          "AND LOWER(cache_audio_format) IN ('flac', 'wav', 'alac', 'aiff')";

// Tracks counted by spelling, then each spelling lower-cased once.
constexpr std::string_view top_genres_sql =
    "WITH t AS MATERIALIZED (SELECT genre, kal_lower(genre) AS k, n FROM ("
    "SELECT cache_genre AS genre, COUNT(*) AS n " KAL_STATS_FROM
    " AND cache_genre IS NOT NULL AND cache_genre != '' GROUP BY cache_genre)), "
    "ranked AS (SELECT genre, ROW_NUMBER() OVER (PARTITION BY k ORDER BY n DESC, genre) AS r, "
    "SUM(n) OVER (PARTITION BY k) AS total FROM t) "
    "SELECT genre, total FROM ranked WHERE r = 1 ORDER BY total DESC, genre LIMIT 10";

#undef KAL_STATS_FROM

// The (artist, track) pairs of the main artists and of the credited ones,
// each read in that order from a covering index and merged, so that a pair
// found on both sides comes twice in a row. The credits' index holds the rows
// whose id is a text, which every credit's is (its default).
constexpr std::string_view artist_track_pairs_sql =
    "SELECT artist_id, id FROM library_tracks INDEXED BY idx_lt_artist_tracks "
    "WHERE library_id = ?1 AND artist_id IS NOT NULL AND id IS NOT NULL "
    "UNION ALL SELECT artist_id, library_track_id FROM library_track_artists INDEXED BY idx_lta_artist_credits "
    "WHERE library_id = ?1 AND typeof(id) = 'text' ORDER BY 1, 2";

constexpr std::string_view artist_names_sql =
    "SELECT id, name FROM artists WHERE id IN (SELECT value FROM json_each(?))";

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
        if (auto r = db::decode(row, 5, t.quality_hires); !r) return db::fail(std::move(r.error()));
        if (auto r = db::decode(row, 6, t.quality_lossless); !r) return db::fail(std::move(r.error()));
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
  std::vector<GenreStat> spellings;
  auto r = db::Query(formats_sql).bind(library_id).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    std::string_view name;
    if (auto d = db::decode(row, 0, name); !d) return db::fail(std::move(d.error()));
    auto it = std::find_if(spellings.begin(), spellings.end(), [&](const GenreStat& s) { return s.name == name; });
    if (it == spellings.end()) it = spellings.insert(spellings.end(), GenreStat{std::string(name), 0});
    ++it->count;
    return db::Step::Next;
  });
  if (!r) return db::fail(std::move(r.error()));
  // SQLite's UPPER: ASCII letters only.
  std::vector<GenreStat> formats;
  for (GenreStat& s : spellings) {
    for (char& c : s.name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto it = std::find_if(formats.begin(), formats.end(), [&](const GenreStat& f) { return f.name == s.name; });
    if (it == formats.end())
      formats.push_back(std::move(s));
    else
      it->count += s.count;
  }
  std::sort(formats.begin(), formats.end(), [](const GenreStat& a, const GenreStat& b) {
    return a.count != b.count ? a.count > b.count : a.name < b.name;
  });
  return formats;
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
  // Tracks per artist over the union of both pair sets, in one pass over
  // the merged pairs: a run of one artist, a track counted once in it.
  struct Count {
    std::string id;
    std::int64_t n = 0;
  };
  std::vector<Count> counts;
  std::string last_track;
  auto pairs = db::Query(artist_track_pairs_sql).bind(library_id).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    const auto artist_text = row.text(0), track_text = row.text(1);
    if (!artist_text || !track_text) {
      if (row.is_null(0) || row.is_null(1)) return db::Step::Next;
      std::string_view text;
      auto r = db::decode(row, artist_text ? 1 : 0, text);
      return db::fail(r ? db::DbError::usage("a text column changed its type") : std::move(r.error()));
    }
    const std::string_view artist = *artist_text, track = *track_text;
    if (counts.empty() || counts.back().id != artist) {
      counts.push_back({std::string(artist), 0});
      last_track.clear();
    } else if (track == last_track) {
      return db::Step::Next;
    }
    ++counts.back().n;
    last_track.assign(track);
    return db::Step::Next;
  });
  if (!pairs) return db::fail(std::move(pairs.error()));
  std::sort(counts.begin(), counts.end(), [](const Count& a, const Count& b) { return a.n > b.n; });

  // The names of the largest counts; an id without its artist row counts
  // for nothing, so more are read until ten named ones and every tie with
  // the tenth are known.
  constexpr std::size_t top = 10;
  std::vector<GenreStat> named;
  std::size_t asked = 0;
  while (asked < counts.size()) {
    std::size_t end = std::min(counts.size(), asked + top);
    while (end < counts.size() && counts[end].n == counts[end - 1].n) ++end;
    std::vector<std::string> ids;
    std::unordered_map<std::string, std::int64_t> n_of;
    for (std::size_t i = asked; i < end; ++i) {
      ids.emplace_back(counts[i].id);
      n_of.emplace(counts[i].id, counts[i].n);
    }
    auto names = db::Query(artist_names_sql).bind(json_text_array(ids)).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
      std::string id;
      GenreStat s;
      if (auto r = db::decode(row, 0, id); !r) return db::fail(std::move(r.error()));
      if (auto r = db::decode(row, 1, s.name); !r) return db::fail(std::move(r.error()));
      s.count = n_of.at(id);
      named.push_back(std::move(s));
      return db::Step::Next;
    });
    if (!names) return db::fail(std::move(names.error()));
    asked = end;
    if (named.size() >= top) break;
  }
  std::sort(named.begin(), named.end(), [](const GenreStat& a, const GenreStat& b) {
    return a.count != b.count ? a.count > b.count : a.name < b.name;
  });
  if (named.size() > top) named.resize(top);
  return named;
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
