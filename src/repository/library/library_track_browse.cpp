// LibraryTrackRepository: mixes, the genre and year lists, tag texts, track
// locations, plays and ratings.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/library_track_repository.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using entity::library::TrackLocation;
using mapper::library::TrackListView;

namespace {

// find_mix_tracks() clamps the limit asked for to 1..mix_max, so zero or a negative limit still
// asks for one track and 5000 asks for 200.
constexpr std::int64_t mix_max = 200;
// Rows drawn for each track wanted. The surplus is what the artist cap may discard: a mix of 50
// draws up to 300 rows.
constexpr std::int64_t mix_sample_factor = 6;
// Floor of the artist cap. With 20 tracks wanted and 40 artists drawn the even share is 1, which
// this raises to 3.
constexpr std::int64_t mix_min_per_artist = 3;

// The conditions below use the aliases lc and la, so both join texts must keep them. A track
// without a cache entry survives the LEFT JOIN with NULL columns; the condition then decides.
constexpr std::string_view cache_join = " LEFT JOIN library_cache lc ON lc.id = lt.cache_id";
constexpr std::string_view cache_album_joins =
    " LEFT JOIN library_cache lc ON lc.id = lt.cache_id LEFT JOIN library_albums la ON la.id = lt.library_album_id";

// One mix kind: the joins its condition reads beyond library_tracks, and the
// condition (the genre is compared in Unicode lower case on both sides).
struct MixKind {
  std::string_view name;
  std::string_view joins;
  std::string_view condition;
};
// The placeholders of a condition must match the values find_mix_tracks() binds for that name: one
// for genre and annee, two for decennie, none for the others. The album's year goes before the
// cache's, whose text is cut to four characters, so "2004-05-01" counts as 2004. A decennie of
// 1990 covers 1990 to 1999.
constexpr MixKind mix_kinds[] = {
    {"genre", cache_join, "kal_lower(lc.genre) = kal_lower(?)"},
    {"annee", cache_album_joins, "COALESCE(la.year, CAST(substr(lc.year, 1, 4) AS INTEGER)) = ?"},
    {"decennie", cache_album_joins, "COALESCE(la.year, CAST(substr(lc.year, 1, 4) AS INTEGER)) BETWEEN ? AND ? + 9"},
    {"hires", cache_join, "(lc.bits_per_sample > 16 OR COALESCE(lt.sample_rate, lc.sample_rate) > 48000)"},
    {"oublies", "", "(lt.last_played_at IS NULL OR lt.last_played_at < datetime('now', '-6 months'))"},
    {"hasard", "", "1 = 1"},
};

// The text is built on the first call and kept. A track whose cache entry has no genre compares as
// NULL and is left out.
const std::string& genre_sql() {
  static const std::string sql = std::string(TRACK_VIEW_SELECT) + "\n" + std::string(TRACK_VIEW_FROM) +
                                 "\nWHERE lt.library_id = ? AND kal_lower(lc.genre) = kal_lower(?)"
                                 "\nORDER BY la.title, disc_number, track_number";
  return sql;
}

// Both bounds are included. The album id in the order keeps the tracks of two albums with one
// title apart; a track with neither an album year nor a cache year is left out.
const std::string& years_sql() {
  static const std::string sql = std::string(TRACK_VIEW_SELECT) + "\n" + std::string(TRACK_VIEW_FROM) +
                                 "\nWHERE lt.library_id = ? AND COALESCE(la.year, CAST(substr(lc.year, 1, 4) AS INTEGER)) BETWEEN ? AND ?"
                                 "\nORDER BY la.title, la.id, disc_number, track_number";
  return sql;
}

// Stops inside the open parenthesis: find_locations() adds the placeholders and closes it.
constexpr std::string_view locations_head =
    "SELECT f.path AS path, t.library_id AS library_id, t.id AS library_track_id, t.artist_id AS artist_id, "
    "t.library_album_id AS library_album_id FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
    "WHERE f.path IN (";

// The path may belong to a file in several libraries; the IN raises the count of every track
// behind it.
constexpr std::string_view count_play_sql =
    "UPDATE library_tracks SET play_count = play_count + 1, last_played_at = CURRENT_TIMESTAMP, "
    "updated_at = CURRENT_TIMESTAMP WHERE file_id IN (SELECT id FROM library_files WHERE path = ?)";
constexpr std::string_view play_counters_sql =
    "SELECT play_count, last_played_at FROM library_tracks "
    "WHERE file_id IN (SELECT id FROM library_files WHERE path = ?) LIMIT 1";
// A NULL rating clears the stored one.
constexpr std::string_view set_rating_sql =
    "UPDATE library_tracks SET rating = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";
constexpr std::string_view path_by_id_sql =
    "SELECT lf.path FROM library_tracks lt JOIN library_files lf ON lf.id = lt.file_id WHERE lt.id = ?";

// The rows of the sample in the order taken: rowids, as json_each reads them.
const std::string& mix_rows_sql() {
  static const std::string sql = std::string(TRACK_VIEW_SELECT) + "\n" + std::string(TRACK_VIEW_FROM) +
                                 "\nINNER JOIN json_each(?) mx ON mx.value = lt.rowid\nORDER BY mx.key";
  return sql;
}

// Owns its artist id, because spread_artists() keys its map on views of these strings.
struct SampledTrack {
  std::int64_t rowid = 0;
  std::optional<std::string> artist_id;
};

// The walk over the random sample: at most `n` tracks and at most
// max(3, ceil(n / d)) per artist, d the artists sampled (1 when none);
// tracks without an artist always pass. Gives the rowids taken, in order,
// as a JSON array.
std::string spread_artists(const std::vector<SampledTrack>& sample, std::int64_t n) {
  // The keys are views into `sample`, which must stay unchanged while the map is in use.
  std::unordered_map<std::string_view, std::int64_t> per_artist;
  per_artist.reserve(sample.size());
  // A first pass, since the cap depends on how many artists there are before any track is taken. A
  // repeated artist changes nothing.
  for (const SampledTrack& t : sample)
    if (t.artist_id) per_artist.emplace(*t.artist_id, 0);
  const auto d = std::max<std::int64_t>(1, static_cast<std::int64_t>(per_artist.size()));
  // Integer division rounded up. For n = 50 and 8 artists: 57 / 8 = 7 tracks each; for 30 artists:
  // 79 / 30 = 2, raised to 3.
  const std::int64_t cap = std::max(mix_min_per_artist, (n + d - 1) / d);
  std::string taken = "[";
  std::int64_t count = 0;
  for (const SampledTrack& t : sample) {
    if (count == n) break;
    if (t.artist_id) {
      std::int64_t& of_artist = per_artist[*t.artist_id];
      // Skips the track but goes on, so later artists can still fill the mix. The result may be
      // shorter than n: with n = 50 and two artists the cap is 25, and an artist with a single
      // track leaves at most 26.
      if (of_artist >= cap) continue;
      ++of_artist;
    }
    // The count is still zero at the first track taken, so no comma leads the array. An empty
    // sample gives "[]", which json_each reads as no rows.
    if (count++) taken += ',';
    taken += std::to_string(t.rowid);
  }
  taken += ']';
  return taken;
}

}  // namespace

// Draws narrow random rows, thins them by artist in memory, then reads the full view of the rowids
// kept. An unknown kind, or a kind without its value, gives an empty list without touching the
// database.
db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_mix_tracks(
    db::Pool& pool, std::int64_t library_id, std::string_view kind, const std::optional<std::string>& genre,
    std::optional<std::int64_t> decennie, std::optional<std::int64_t> annee, std::int64_t limit) {
  const std::int64_t n = std::clamp<std::int64_t>(limit, 1, mix_max);
  const auto found = std::find_if(std::begin(mix_kinds), std::end(mix_kinds),
                                  [&](const MixKind& k) { return k.name == kind; });
  if (found == std::end(mix_kinds)) return std::vector<TrackListView>{};
  // The binds below dereference these optionals, so each kind that needs a value is turned away
  // here without it.
  if ((kind == "genre" && !genre) || (kind == "annee" && !annee) || (kind == "decennie" && !decennie))
    return std::vector<TrackListView>{};

  // Narrow rows: the rowid and the artist are in the library's start-up
  // indexes, so a kind reads only what its condition needs. Every track has
  // its file row (a foreign key); the full rows are read with the file join.
  std::string sql = "SELECT lt.rowid AS kal_rowid, lt.artist_id AS artist_id FROM library_tracks lt";
  sql += found->joins;
  sql += " WHERE lt.library_id = ? AND ";
  sql += found->condition;
  sql += " ORDER BY RANDOM() LIMIT ?";
  db::Query sample_query(sql);
  // Binds follow the placeholders in the text: the library, the values of the condition, then the
  // sample size.
  sample_query.bind(library_id);
  if (kind == "genre") sample_query.bind(*genre);
  if (kind == "annee") sample_query.bind(*annee);
  // Bound twice, once for each end of the BETWEEN.
  if (kind == "decennie") sample_query.bind(*decennie).bind(*decennie);
  sample_query.bind(mix_sample_factor * n);

  // One read transaction: the rowids stay those of the sample.
  auto tx = db::Transaction::begin_read(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  auto sample = sample_query.fetch_all<SampledTrack>(*tx, [](const db::Row& row) -> db::DbResult<SampledTrack> {
    SampledTrack t;
    db::RowReader r(row);
    r("kal_rowid", t.rowid)("artist_id", t.artist_id);
    if (!r) return db::fail(r.error());
    return t;
  });
  if (!sample) return db::fail(std::move(sample.error()));
  auto rows = db::Query(mix_rows_sql()).bind(spread_artists(*sample, n)).fetch_all<TrackListView>(*tx, TrackListViewReader{});
  if (!rows) return db::fail(std::move(rows.error()));
  if (auto c = tx->commit(); !c) return db::fail(std::move(c.error()));
  return rows;
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_tracks_by_genre(db::Executor ex,
                                                                                      std::int64_t library_id,
                                                                                      std::string_view genre) {
  return db::Query(genre_sql()).bind(library_id).bind(genre).fetch_all<TrackListView>(ex, TrackListViewReader{});
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_tracks_by_years(db::Executor ex,
                                                                                      std::int64_t library_id,
                                                                                      std::int64_t debut,
                                                                                      std::int64_t fin) {
  return db::Query(years_sql()).bind(library_id).bind(debut).bind(fin).fetch_all<TrackListView>(
      ex, TrackListViewReader{});
}

db::DbResult<void> LibraryTrackRepository::find_tags_json(db::Executor ex, std::int64_t library_id,
                                                          db::FunctionRef<void(std::string_view)> on_tags) {
  // One buffer serves all rows. The view given to on_tags holds only during that call, as the next
  // row overwrites it; a callback that keeps the text must copy it.
  std::string text;
  return db::Query("SELECT tags FROM library_tracks WHERE library_id = ?")
      .bind(library_id)
      .for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
        if (row.is_null(0)) return db::Step::Next;
        if (auto r = db::decode(row, 0, text); !r) return db::fail(std::move(r.error()));
        on_tags(text);
        return db::Step::Next;
      });
}

db::DbResult<std::vector<TrackLocation>> LibraryTrackRepository::find_locations(db::Executor ex,
                                                                                std::span<const std::string> paths) {
  // Without this the statement would go out with an empty IN list for nothing.
  if (paths.empty()) return std::vector<TrackLocation>{};
  std::string sql(locations_head);
  // Two bytes for each path cover ",?" and one more the closing parenthesis. Each path is one
  // bound parameter, so their number must stay within SQLite's limit for a statement.
  sql.reserve(sql.size() + 2 * paths.size() + 1);
  for (std::size_t i = 0; i < paths.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  db::Query q(sql);
  for (const std::string& p : paths) q.bind(p);
  return q.fetch_all<TrackLocation>(ex, track_location_from_row);
}

db::DbResult<std::uint64_t> LibraryTrackRepository::count_play(db::Executor ex, std::string_view path) {
  auto r = db::Query(count_play_sql).bind(path).execute(ex);
  if (!r) return db::fail(std::move(r.error()));
  // Zero means that no track has this path, which is not an error.
  return r->rows_affected;
}

db::DbResult<std::optional<LibraryTrackRepository::PlayCounters>> LibraryTrackRepository::find_play_counters(
    db::Executor ex, std::string_view path) {
  // A path without a track gives an empty optional, distinct from a track never played.
  return db::Query(play_counters_sql).bind(path).fetch_optional<PlayCounters>(ex, [](const db::Row& row) -> db::DbResult<PlayCounters> {
    PlayCounters c;
    db::RowReader r(row);
    r("play_count", c.play_count)("last_played_at", c.last_played_at);
    if (!r) return db::fail(r.error());
    return c;
  });
}

db::DbResult<void> LibraryTrackRepository::set_rating(db::Executor ex, std::string_view track_id,
                                                      std::optional<double> rating) {
  return db::Query(set_rating_sql).bind(rating).bind(track_id).run(ex);
}

db::DbResult<std::optional<std::string>> LibraryTrackRepository::find_path_by_id(db::Executor ex,
                                                                                 std::string_view track_id) {
  return db::Query(path_by_id_sql).bind(track_id).fetch_optional<std::string>(ex);
}

}  // namespace kal::repository::library
