/*
 * Turns the genre tags of a library's tracks into genre cards and mix rows. Grouping, ranking and
 * limits happen in SQL; the C++ side only decodes rows and joins the results. Counts, covers and
 * artists come from separate statements with nothing in common but the lower-cased genre key, so
 * find_all_genres can run them one after another and a caller can also run them apart.
 * attach_genre_lists then rebuilds the key from each display name, which works only while
 * platform::icu::to_lower and the SQL function kal_lower give the same text.
 */
#include "repository/library/library_genre_repository.hpp"

#include <unordered_map>
#include <utility>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/icu/lower.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::GenreView;

namespace {

// The library's tagged tracks counted by (spelling, main artist, album) in
// the order of idx_lt_stats, which holds the copy of the cache entry's genre
// (NULL without an entry); each spelling is lower-cased once into its key,
// and each key's display spelling is the one most tracks carry. One bound
// value: the library id.
#define KAL_GENRE_SET                                                                                          \
  "WITH tagged AS MATERIALIZED ("                                                                              \
  "SELECT cache_genre AS genre, artist_id, library_album_id AS album_id, COUNT(*) AS n, "                      \
  "MAX(last_played_at) AS last_played_at FROM library_tracks INDEXED BY idx_lt_stats "                         \
  "WHERE library_id = ? AND cache_genre IS NOT NULL AND cache_genre != '' "                                   \
  "GROUP BY cache_genre, artist_id, library_album_id), "                                                       \
  "spellings AS MATERIALIZED (SELECT genre, kal_lower(genre) AS k, SUM(n) AS n FROM tagged GROUP BY genre), " \
  "names AS (SELECT k, name FROM (SELECT k, genre AS name, "                                                   \
  "ROW_NUMBER() OVER (PARTITION BY k ORDER BY n DESC, genre) AS r FROM spellings) WHERE r = 1), "              \
  "keyed AS (SELECT s.k AS k, t.artist_id AS artist_id, t.album_id AS album_id, t.n AS n, "                    \
  "t.last_played_at AS last_played_at FROM tagged t JOIN spellings s ON s.genre = t.genre) "

// Counted per key before the names are joined.
constexpr std::string_view genres_sql = KAL_GENRE_SET
    "SELECT n.name AS name, s.total_albums AS total_albums, s.total_tracks AS total_tracks, "
    "s.last_played_at AS last_played_at FROM ("
    "SELECT g.k AS k, COUNT(DISTINCT la.id) AS total_albums, SUM(g.n) AS total_tracks, "
    "MAX(g.last_played_at) AS last_played_at "
    "FROM keyed g LEFT JOIN library_albums la ON la.id = g.album_id GROUP BY g.k) s "
    "JOIN names n ON n.k = s.k ORDER BY s.total_tracks DESC, n.name";

// The thresholds apply to the whole key, not to one spelling: "Rock" on 6 tracks and "rock" on 4
// make c = 10, which passes a minimum of 10 though neither spelling would alone. COUNT(DISTINCT)
// skips NULL, so a genre whose tracks have no main artist gets artists = 0 and passes only a
// minimum of 0 or less. The two bound minimums come after the library id, which sits inside
// KAL_GENRE_SET.
constexpr std::string_view mix_sql = KAL_GENRE_SET
    "SELECT n.name AS name, s.c AS c, s.artists AS artists FROM ("
    "SELECT g.k AS k, SUM(g.n) AS c, COUNT(DISTINCT g.artist_id) AS artists FROM keyed g GROUP BY g.k "
    "HAVING c >= ? AND artists >= ?) s "
    "JOIN names n ON n.k = s.k ORDER BY s.c DESC, n.name";

#undef KAL_GENRE_SET

// Up to four distinct covers per album genre key, from the albums stored first.
constexpr std::string_view covers_sql =
    "SELECT k, cover_url FROM ("
    "SELECT k, cover_url, ROW_NUMBER() OVER (PARTITION BY k ORDER BY premier) AS rang FROM ("
    "SELECT kal_lower(genre) AS k, cover_url, MIN(rowid) AS premier FROM library_albums "
    "WHERE library_id = ? AND genre IS NOT NULL AND cover_url IS NOT NULL AND cover_url != '' "
    "GROUP BY k, cover_url)) "
    "WHERE rang <= 4 ORDER BY k, rang";

// Up to three main artists per genre key: most tracks first, then by name.
constexpr std::string_view artists_sql =
    "WITH t AS MATERIALIZED (SELECT cache_genre AS genre, artist_id, COUNT(*) AS n "
    "FROM library_tracks INDEXED BY idx_lt_stats WHERE library_id = ? AND cache_genre IS NOT NULL "
    "AND cache_genre != '' AND artist_id IS NOT NULL GROUP BY cache_genre, artist_id), "
    "spellings AS MATERIALIZED (SELECT genre, kal_lower(genre) AS k FROM (SELECT DISTINCT genre FROM t)) "
    "SELECT k, name FROM ("
    "SELECT s.k AS k, a.name AS name, "
    "ROW_NUMBER() OVER (PARTITION BY s.k ORDER BY SUM(t.n) DESC, a.name) AS rang "
    "FROM t JOIN spellings s ON s.genre = t.genre JOIN artists a ON a.id = t.artist_id GROUP BY s.k, a.id) "
    "WHERE rang <= 3 ORDER BY k, rang";

// Rows (key, text) gathered by key in row order; a failure gives no lists.
GenreKeyLists key_lists(db::Executor ex, std::string_view sql, std::int64_t library_id) {
  // The columns are read by position, so any statement passed in must select the key first and the
  // text second.
  GenreKeyLists out;
  auto r = db::Query(sql).bind(library_id).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    auto key = row.get<std::string>(0);
    if (!key) return db::fail(std::move(key.error()));
    auto text = row.get<std::string>(1);
    if (!text) return db::fail(std::move(text.error()));
    // The first row of a key creates its list and later rows append, which keeps the ranking of
    // the SQL: rows (jazz, a), (jazz, b), (rock, c) give jazz = [a, b] and rock = [c].
    out[std::move(*key)].push_back(std::move(*text));
    return db::Step::Next;
  });
  // Rows gathered before the failure are dropped too, so a card never shows a list cut short by an
  // error.
  if (!r) return {};
  return out;
}

// Hands over the list of a key and removes it from the map, so a second call with the same key
// gives an empty list. An unknown key also gives an empty list and, unlike operator[], adds no
// entry.
std::vector<std::string> take(GenreKeyLists& lists, const std::string& key) {
  auto it = lists.find(key);
  if (it == lists.end()) return {};
  // The list has to be moved out before the erase, which destroys the element that the iterator
  // points to.
  std::vector<std::string> out = std::move(it->second);
  lists.erase(it);
  return out;
}

}  // namespace

// Without counts there are no cards to fill, so a failure there returns before the other two
// statements run. Those two are arguments of the same call, and C++ does not fix which is
// evaluated first; neither depends on the other.
db::DbResult<std::vector<GenreView>> LibraryGenreRepository::find_all_genres(db::Executor ex,
                                                                             std::int64_t library_id) {
  auto genres = find_genre_counts(ex, library_id);
  if (!genres) return genres;
  attach_genre_lists(*genres, find_genre_covers(ex, library_id), find_genre_artists(ex, library_id));
  return genres;
}

// The cards come back with covers and top_artists not filled in; attach_genre_lists does that
// later.
db::DbResult<std::vector<GenreView>> LibraryGenreRepository::find_genre_counts(db::Executor ex,
                                                                               std::int64_t library_id) {
  return db::Query(genres_sql).bind(library_id).fetch_all<GenreView>(
      ex, [](const db::Row& row) -> db::DbResult<GenreView> {
        GenreView g;
        db::RowReader r(row);
        // Columns are matched by name here, so the aliases in genres_sql must stay equal to these
        // strings. The reader is tested once, after the last column.
        r("name", g.name)("total_albums", g.total_albums)("total_tracks", g.total_tracks);
        r("last_played_at", g.last_played_at);
        if (!r) return db::fail(r.error());
        return g;
      });
}

// These keys come from the genre of the albums, while the counts use the genre held on the tracks.
// The two sets can differ: a card may find no covers, and covers under a key without a card are
// ignored.
GenreKeyLists LibraryGenreRepository::find_genre_covers(db::Executor ex, std::int64_t library_id) {
  return key_lists(ex, covers_sql, library_id);
}

GenreKeyLists LibraryGenreRepository::find_genre_artists(db::Executor ex, std::int64_t library_id) {
  return key_lists(ex, artists_sql, library_id);
}

// The lists are taken by value because they are emptied along the way; a caller that is done with
// its maps can move them in. Existing lists on the cards are overwritten.
void LibraryGenreRepository::attach_genre_lists(std::vector<GenreView>& genres, GenreKeyLists covers,
                                                GenreKeyLists artists) {
  for (GenreView& g : genres) {
    // The display name is one of the key's spellings, so this gives the key back.
    const std::string key = platform::icu::to_lower(g.name);
    // Consuming the entry is enough because genres_sql groups by key, so no two of its cards share
    // one.
    g.covers = take(covers, key);
    g.top_artists = take(artists, key);
  }
}

db::DbResult<std::vector<GenreMixRow>> LibraryGenreRepository::find_mix_genres(db::Executor ex,
                                                                               std::int64_t library_id,
                                                                               std::int64_t min_tracks,
                                                                               std::int64_t min_artists) {
  // The bind order follows the question marks in the text: library id, tracks, artists. Both
  // minimums are integers, so swapping them would raise no error and just filter wrongly.
  return db::Query(mix_sql).bind(library_id).bind(min_tracks).bind(min_artists).fetch_all<GenreMixRow>(
      ex, [](const db::Row& row) -> db::DbResult<GenreMixRow> {
        GenreMixRow m;
        // Decoding goes by position, so the outer SELECT of mix_sql must keep the order name, c,
        // artists.
        if (auto r = db::decode(row, 0, m.name); !r) return db::fail(std::move(r.error()));
        if (auto r = db::decode(row, 1, m.tracks); !r) return db::fail(std::move(r.error()));
        if (auto r = db::decode(row, 2, m.artists); !r) return db::fail(std::move(r.error()));
        return m;
      });
}

}  // namespace kal::repository::library
