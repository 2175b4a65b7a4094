/*
 * Writes library track rows and reads them back as pages, views, search hits and lookups. A row
 * keeps copies and lowered or folded forms of values from its artist, album, cache entry and file,
 * so that lists and searches can run on library_tracks and its indexes; inserts fill these and the
 * refresh functions rewrite list keys gone stale. For a list, filter_clauses() and sort_order()
 * give SQL fragments with the joins they need, filtered() assembles the statement, and the values
 * must then be bound in the order of the placeholders. A page is first picked as bare row keys,
 * and only those rows are read in full.
 */
#include "repository/library/library_track_repository.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "platform/icu/lower.hpp"
#include "platform/icu/transliterate.hpp"
#include "platform/random/uuid.hpp"
#include "repository/library/changed_columns.hpp"
#include "repository/library/id_list.hpp"
#include "repository/library/search_support.hpp"
#include "repository/library/track_list_keys.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using mapper::library::LetterOffset;
using mapper::library::PaginatedTracks;
using mapper::library::TrackDetailView;
using mapper::library::TrackListView;

namespace {

// The track row's insert, parameters ?1 to ?15, up to its conflict clause.
std::string track_insert_head() {
  // Numbered parameters let the subqueries read ?3 and ?4 again without another bind. With a null
  // cache id they find no entry and the copies are NULL. Columns and values pair by position: a
  // new column needs its value at the same place here, and in insert_new_keyed_sql() too. Play
  // count and favorite start at the literal zeros.
  return "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, library_album_id, title, "
         "title_normalized, track_number, disc_number, tags, duration, bitrate, sample_rate, rating, "
         "play_count, "
         "favorite, created_at, updated_at, " +
         std::string(LIST_KEY_COLUMNS) +
         ", cache_genre, cache_audio_format, cache_bits_per_sample, cache_sample_rate, file_size, "
         "file_extension, "
         "file_path, cache_album_artist, credit_lower, credit_folded, genre_lower"
         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 0, 0, "
         "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, " +
         std::string(LIST_KEY_VALUES) +
         // The copies of the cache entry ?4 and the file ?3 that the statistics read.
         ", (SELECT genre FROM library_cache WHERE id = ?4), (SELECT audio_format FROM library_cache WHERE "
         "id = ?4), "
         "(SELECT bits_per_sample FROM library_cache WHERE id = ?4), "
         "(SELECT sample_rate FROM library_cache WHERE id = ?4), (SELECT size FROM library_files WHERE id = "
         "?3), "
         "(SELECT extension FROM library_files WHERE id = ?3), "
         // The tie-breakers of the artist and album orders.
         "(SELECT path FROM library_files WHERE id = ?3), (SELECT album_artist FROM library_cache WHERE id = "
         "?4), "
         // The search keys of the entry's artist credit.
         "(SELECT artist_lower FROM library_cache WHERE id = ?4), (SELECT artist_folded FROM library_cache "
         "WHERE id = ?4), "
         // The genre as a smart playlist's text rule compares it.
         "(SELECT genre_lower FROM library_cache WHERE id = ?4))";
}

const std::string& insert_sql() {
  // DO NOTHING would return no row on a conflict. Setting the id to itself changes nothing but
  // makes RETURNING give the stored row, so a row comes back either way.
  static const std::string sql =
      track_insert_head() + " ON CONFLICT(library_id, file_id) DO UPDATE SET id = library_tracks.id RETURNING *";
  return sql;
}

// The same row as insert_sql() for a path known to be new: only its dates
// are read back.
const std::string& insert_new_sql() {
  // Without a conflict clause, a file that already has its track in the library makes the insert
  // fail instead of giving the stored row.
  static const std::string sql = track_insert_head() + " RETURNING created_at, updated_at";
  return sql;
}

// The same row with its copied and derived values bound as ?16 to ?36, in
// the order of the columns.
const std::string& insert_new_keyed_sql() {
  static const std::string sql = [] {
    const std::string head = track_insert_head();
    std::string values;
    // Twenty-one values: the eleven list keys, then the ten copies from cache_genre to
    // credit_folded. A key or copy added to the head moves the upper bound, and the binds of the
    // keyed insert with it.
    for (int i = 16; i <= 36; ++i) values += fmt::format(", ?{}", i);
    // The lowered genre is the cache entry's, written by its upsert just before.
    return head.substr(0, head.find("CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, ") + 38) + values.substr(2) +
           ", (SELECT genre_lower FROM library_cache WHERE id = ?4)) RETURNING created_at, updated_at";
  }();
  return sql;
}

// Runs `insert` of the new row `row` (its id set) made from `t`: the row
// with its two dates read back.
db::DbResult<entity::library::LibraryTrack> inserted_row(entity::library::LibraryTrack row, const db::Query& insert,
                                                        db::Executor ex, const LibraryTrackCreate& t) {
  using Dates = std::pair<entity::library::Timestamp, entity::library::Timestamp>;
  // The dates are set by the database inside the statement, so they are the one thing that has to
  // be read back.
  auto dates = insert.fetch_one<Dates>(ex, [](const db::Row& r) -> db::DbResult<Dates> {
    Dates d;
    db::RowReader read(r);
    read("created_at", d.first)("updated_at", d.second);
    if (!read) return db::fail(read.error());
    return d;
  });
  if (!dates) return db::fail(std::move(dates.error()));
  // Mirrors the binds of track_insert(). A field added there must be copied here as well, or the
  // returned row differs from the stored one.
  row.library_id = t.library_id;
  row.file_id = t.file_id;
  row.cache_id = t.cache_id;
  row.artist_id = t.artist_id;
  row.library_album_id = t.library_album_id;
  row.title = t.title;
  row.title_normalized = t.title_normalized;
  row.track_number = t.track_number;
  row.disc_number = t.disc_number;
  row.tags = t.tags;
  row.duration = t.duration;
  row.bitrate = t.bitrate;
  row.sample_rate = t.sample_rate;
  row.rating = t.rating;
  row.created_at = dates->first;
  row.updated_at = dates->second;
  return row;
}

// The stored track of a file, read before the upsert: its no-op update
// costs a foreign key check of every table naming the track.
constexpr std::string_view find_by_file_sql =
    "SELECT * FROM library_tracks WHERE library_id = ? AND file_id = ?";

// Changes the link alone: updated_at stays, and the artist keys on the row are out of date until
// refresh_list_keys() has run.
constexpr std::string_view set_artist_sql = "UPDATE library_tracks SET artist_id = ? WHERE id = ?";

// An insert of the track row `t` with the id `id`, its parameters bound as
// insert_sql() numbers them.
db::Query track_insert(const std::string& sql, const std::string& id, const LibraryTrackCreate& t) {
  // The binds run from ?1 to ?15 in the order of the insert's columns, and the keyed insert goes
  // on from ?16 on the query returned. Callers keep `t` alive until the query has run.
  db::Query q(sql);
  // The id is copied: the caller moves the row that holds it before the run.
  q.bind(id)
      .bind(t.library_id)
      .bind(db::text_ref(t.file_id))
      .bind(t.cache_id)
      .bind(db::text_ref(t.artist_id))
      .bind(db::text_ref(t.library_album_id))
      .bind(db::text_ref(t.title))
      .bind(db::text_ref(t.title_normalized))
      .bind(t.track_number)
      .bind(t.disc_number)
      .bind(db::text_ref(t.tags))
      .bind(t.duration)
      .bind(t.bitrate)
      .bind(t.sample_rate)
      .bind(t.rating);
  return q;
}

// The list keys of the rows that `where` picks, from what they hold now. A
// row whose keys are current is left out: rewriting a key, even to its own
// value, rewrites every index holding it.
template <class T>
db::DbResult<void> refresh_keys_where(db::Executor ex, std::string_view where, const T& value) {
  // Built once for each type of `value`. With two keys a and b made from A and B, the text is: a =
  // A, b = B WHERE (a IS NOT A OR b IS NOT B) AND, followed by the caller's condition.
  static const std::string set_and_stale = [] {
    std::string set, stale;
    for (const ListKey& key : LIST_KEYS) {
      if (!set.empty()) {
        set += ", ";
        stale += " OR ";
      }
      set += fmt::format("{} = {}", key.column, key.from_row);
      // IS NOT compares NULL like a value: a NULL key whose source is now a name counts as stale,
      // and NULL against NULL as current. With <> the first case would give NULL and the row would
      // be passed over.
      stale += fmt::format("{} IS NOT {}", key.column, key.from_row);
    }
    // The parentheses are needed because AND binds tighter than OR; without them stale rows
    // outside the caller's condition would be rewritten too.
    return fmt::format("{} WHERE ({}) AND ", set, stale);
  }();
  // `where` must hold exactly one placeholder, the only value bound.
  return db::Query("UPDATE library_tracks SET " + set_and_stale + std::string(where)).bind(value).run(ex);
}

// The joins of the count, the page order and the letter index: the track
// view's without library_artists, which none of them reads, and without the
// ones that their fragments do not read. library_files may go: every track
// has its file (file_id NOT NULL, a foreign key that deletes the track with
// the file), so its inner join never drops a row.
std::string list_from(unsigned joins, std::string_view track_index = {}) {
  std::string from = "FROM library_tracks lt";
  // INDEXED BY has to follow the table's alias directly. SQLite refuses the statement if the index
  // is missing or cannot serve it, so a name given here must fit the clauses that follow.
  if (!track_index.empty()) {
    from += " INDEXED BY ";
    from += track_index;
  }
  if (joins & join_file) from += " INNER JOIN library_files lf ON lf.id = lt.file_id";
  // These three stay LEFT JOINs: a track may lack a cache entry, an album or an artist and must
  // still be counted and listed.
  if (joins & join_cache) from += " LEFT JOIN library_cache lc ON lc.id = lt.cache_id";
  if (joins & join_album) from += " LEFT JOIN library_albums la ON la.id = lt.library_album_id";
  if (joins & join_artist) from += " LEFT JOIN artists a ON a.id = lt.artist_id";
  return from;
}

// The track's own value comes before the cache entry's: a track with no number whose entry says 7
// shows 7, and a disc number missing from both shows 1. The SQL comments inside the text end at
// their line breaks; without the \n the columns after them would be swallowed. The library_artists
// join also compares the library, since one artist can have a row in several.
constexpr std::string_view detail_sql =
    "SELECT\n"
    "-- IDENTITÉ\n"
    "lt.id AS id, lt.library_id AS library_id,\n"
    "-- TRACK\n"
    "lt.title AS title, lt.title_normalized AS title_normalized, "
    "COALESCE(lt.track_number, lc.track_number) AS track_number, "
    "COALESCE(lt.disc_number, lc.disc_number, 1) AS disc_number, "
    "CAST(COALESCE(lt.duration, lc.duration) AS REAL) AS duration, COALESCE(lt.bitrate, lc.bitrate) AS bitrate, "
    "COALESCE(lt.sample_rate, lc.sample_rate) AS sample_rate, lt.play_count AS play_count, "
    "lt.last_played_at AS last_played_at, lt.rating AS rating, lt.favorite AS favorite, "
    "lt.created_at AS created_at, lt.updated_at AS updated_at,\n"
    "-- FILE\n"
    "lf.path AS path, lf.filename AS filename, lf.extension AS extension, lf.size AS size, lf.status AS status, "
    "lf.is_available AS is_available, lf.error_message AS error_message,\n"
    "-- ARTIST / ALBUM\n"
    "a.name AS artist, lart.id AS library_artist_id, la.title AS album, la.id AS album_id, "
    "la.cover_url AS cover_url,\n"
    "-- CACHE\n"
    "lc.album_artist AS album_artist, lc.year AS year, lc.genre AS genre, lc.bits_per_sample AS bits_per_sample, "
    "lc.channels AS channels, lc.audio_format AS audio_format, lc.mime_type AS mime_type, "
    "lc.file_size AS file_size, lc.extra_tags AS extra_tags, lc.thumbnail_path AS thumbnail_path, "
    "lc.last_scanned_at AS last_scanned_at\n"
    "FROM library_tracks lt INNER JOIN library_files lf ON lf.id = lt.file_id "
    "LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "LEFT JOIN library_albums la ON la.id = lt.library_album_id "
    "LEFT JOIN artists a ON a.id = lt.artist_id "
    "LEFT JOIN library_artists lart ON lart.artist_id = lt.artist_id AND lart.library_id = lt.library_id\n"
    "WHERE lt.id = ? LIMIT 1";

// Starts from the files, so a file without a track still gives a row, titled from the cache entry
// that the file names itself. The library is bound twice, and a null one lets every library
// through. The text ends inside the parenthesis that find_entries_by_paths() closes.
constexpr std::string_view entries_sql_head =
    "SELECT f.path AS path, t.id AS track_id, COALESCE(t.title, c.title) AS title, a.name AS artist, "
    "COALESCE(t.duration, c.duration) AS duration, COALESCE(c.thumbnail_path, la.cover_url) AS thumbnail_path "
    "FROM library_files f LEFT JOIN library_tracks t ON t.file_id = f.id "
    "LEFT JOIN library_cache c ON c.id = COALESCE(t.cache_id, f.cache_id) "
    "LEFT JOIN library_albums la ON la.id = t.library_album_id LEFT JOIN artists a ON a.id = t.artist_id "
    "WHERE (? IS NULL OR f.library_id = ?) AND f.path IN (";
// Paths in one statement, which bounds its parameters at 402 with the two for the library. 1000
// paths go out as 400, 400 and 200.
constexpr std::size_t entries_chunk = 400;

// Compares leading characters instead of using LIKE, so a % or _ in a folder name stands for
// itself. SUBSTR counts characters, not bytes, hence the length from code_points().
constexpr std::string_view under_prefix_sql =
    "SELECT f.path AS path, t.library_album_id AS album_id, COALESCE(la.cover_url, c.thumbnail_path) AS cover, "
    "c.audio_format AS audio_format, c.bits_per_sample AS bits_per_sample, c.sample_rate AS sample_rate "
    "FROM library_files f JOIN library_tracks t ON t.file_id = f.id "
    "LEFT JOIN library_cache c ON c.id = COALESCE(t.cache_id, f.cache_id) "
    "LEFT JOIN library_albums la ON la.id = t.library_album_id "
    "WHERE f.library_id = ? AND SUBSTR(f.path, 1, ?) = ? ORDER BY f.path";

// Binds the filter values in statement order.
void bind_filters(db::Query& q, const FilterClauses& clauses, const TrackFilters& filters) {
  // The order and the number of these binds follow the text of filter_clauses(): three folded
  // patterns, three lowered ones when there are any, then the genre. The other filters are
  // literals, and the likes read ?1 again, so they bind nothing.
  if (clauses.pattern) q.bind(*clauses.pattern).bind(*clauses.pattern).bind(*clauses.pattern);
  if (clauses.lower_pattern)
    q.bind(*clauses.lower_pattern).bind(*clauses.lower_pattern).bind(*clauses.lower_pattern);
  if (filters.genre) q.bind(*filters.genre);
}

FilterClauses clauses_of(const TrackFilters& f) {
  return filter_clauses(f.search, f.missing_cover, f.quality, f.genre, f.favorites);
}

// A search reads idx_lt_search, which holds its keys, the default order's and
// the normalised title: the planner would rather walk an index in the asked
// order and read every row for the LIKE, which costs a second or so when few
// rows match.
constexpr std::string_view search_index = "idx_lt_search";

// The joins of the filters and of the order are merged as bits, so a table wanted by both is
// joined once. The library id must remain the first placeholder, because the likes clause names it
// as ?1. The text ends in the WHERE part, ready for a GROUP BY or ORDER BY.
std::string filtered(std::string_view head, const FilterClauses& c, unsigned joins = 0,
                     std::string_view track_index = {}) {
  std::string sql(head);
  sql += "\n";
  sql += list_from(c.joins | joins, track_index);
  sql += " WHERE lt.library_id = ?\n";
  sql += c.search_clause;
  sql += "\n";
  sql += c.other_clauses;
  return sql;
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// Each fragment starts with AND, so it can follow the library condition directly, and each one
// that reads the cache entry asks for its join. Values that come from the caller are left as
// placeholders for bind_filters().
FilterClauses filter_clauses(const std::optional<std::string>& search, bool missing_cover,
                             const std::optional<std::string>& quality, const std::optional<std::string>& genre,
                             bool favorites) {
  FilterClauses c;
  if (search) {
    SearchPatterns patterns = search_patterns(*search);
    c.pattern = std::move(patterns.folded);
    c.lower_pattern = std::move(patterns.lower);
    // The kal_fold forms of lt.title, a.name and la.title, kept on the row,
    // and their kal_lower forms for a pattern that has one.
    c.search_clause = "AND (lt.title_folded LIKE ? OR lt.artist_folded LIKE ? OR lt.album_folded LIKE ?";
    // The second row of placeholders exists only with a lowered pattern, so the clause holds three
    // or six of them, and bind_filters() tests the same optional.
    if (c.lower_pattern)
      c.search_clause += " OR lt.title_lower LIKE ? OR lt.artist_lower LIKE ? OR lt.album_lower LIKE ?";
    c.search_clause += ")";
  }
  if (missing_cover) {
    // A track without a cache entry has a NULL thumbnail through the LEFT JOIN and counts as
    // missing its cover.
    c.other_clauses += "AND (lc.thumbnail_path IS NULL OR lc.thumbnail_path = '')";
    c.joins |= join_cache;
  }
  // A quality other than these two adds no condition. 24 bits at 44100 Hz passes as hires and so
  // does 16 bits at 96000, while 16 bits at 48000 does not.
  if (quality && *quality == "hires") {
    c.other_clauses += " AND (lc.bits_per_sample > 16 OR COALESCE(lt.sample_rate, lc.sample_rate) > 48000)";
    c.joins |= join_cache;
  } else if (quality && *quality == "lossless") {
    c.other_clauses +=
        " AND UPPER(lc.audio_format) IN ('FLAC','ALAC','WAV','AIFF','AIF','APE','WV','WAVPACK','TTA','DSF','DFF')";
    c.joins |= join_cache;
  }
  if (favorites) {
    // The file's path as the row keeps it. ?1 is the library id, the first parameter of every
    // list statement: a list that named lt.library_id would read the likes again for each track.
    c.other_clauses +=
        " AND lt.file_path IN (SELECT tl.path FROM track_liked tl WHERE tl.profil_id = "
        "(SELECT l.profil_id FROM library l WHERE l.id = ?1))";
  }
  if (genre) {
    // Must stay the last placeholder, as bind_filters() binds the genre last. The ?1 above does
    // not disturb the numbering, since a bare ? takes the number after the highest used: library
    // 1, three patterns 2 to 4, genre 5.
    c.other_clauses += " AND kal_lower(lc.genre) = kal_lower(?)";
    c.joins |= join_cache;
  }
  return c;
}

// Turns the sort name asked for into SQL. Names are matched against fixed texts, and the free part
// of a tag name travels as a bound parameter, so the caller's text never becomes part of the
// statement. No name, or an unknown one, gives the default order.
SortOrder sort_order(const std::optional<std::string>& sort_by) {
  struct Key {
    std::string_view name;
    std::string_view expression;
    unsigned joins;
    bool row_key = false;          // see SortOrder
    bool in_search_index = false;  // see SortOrder
  };
  // order_terms() puts the direction after the whole expression, so in one with two terms only the
  // last turns: unrated tracks stay at the end for "asc" and "desc" alike. In the quality key the
  // bit depth outweighs any usual rate: 24 bits at 96000 gives 24096000, above 16 bits at 192000
  // with 16192000.
  static constexpr Key fixed[] = {
      {"title", "lt.title_normalized", 0},
      {"artist", "lt.sort_artist COLLATE NOCASE", 0, true, true},  // a.name, as the row keeps it
      {"album", "lt.sort_album COLLATE NOCASE", 0, true, true},    // la.title, then the album artist
      {"album_artist", "lc.album_artist COLLATE NOCASE", join_cache},
      {"genre", "lc.genre COLLATE NOCASE", join_cache},
      {"year", "lc.year", join_cache},
      {"audio_format", "lc.audio_format COLLATE NOCASE", join_cache},
      {"extension", "lf.extension COLLATE NOCASE", join_file},
      {"filename", "lf.filename COLLATE NOCASE", join_file},
      {"path", "lf.path COLLATE NOCASE", join_file},
      {"duration", "lt.duration", 0},
      {"rating", "lt.rating IS NULL, lt.rating", 0},
      {"play_count", "lt.play_count", 0},
      {"track_number", "lt.track_number", 0},
      {"index", "lt.track_number", 0},
      {"disc_number", "lt.disc_number", 0},
      {"bitrate", "lt.bitrate", 0},
      {"sample_rate", "lt.sample_rate", 0},
      {"bits_per_sample", "lc.bits_per_sample", join_cache},
      {"channels", "lc.channels", join_cache},
      {"file_size", "COALESCE(lc.file_size, lf.size)", join_cache | join_file},
      {"created_at", "lt.created_at", 0},
      {"date", "lt.created_at", 0},
      {"last_played_at", "lt.last_played_at", 0},
      // The cache entry's bit depth and sample rate, as the row keeps them
      // (idx_lt_quality_order).
      {"quality",
       "(COALESCE(lt.cache_bits_per_sample, 0) * 1000000 + COALESCE(lt.sample_rate, lt.cache_sample_rate, 0))", 0,
       true},
  };
  // An album's tracks in the album page's order, whichever way its group
  // runs; the path, unique in a library, settles the rest.
  constexpr std::string_view in_album = "lt.disc_number, lt.track_number, lt.file_path";
  // a.name and la.title, as the row keeps them, then the album itself, so two
  // albums of one title never mix (idx_lt_artist_order). The direction goes
  // to the track number alone.
  const SortOrder default_order{"lt.sort_artist COLLATE NOCASE, lt.sort_album COLLATE NOCASE, lt.library_album_id, "
                                "lt.disc_number, lt.track_number",
                                std::nullopt,
                                0,
                                true,
                                false,
                                false,
                                {},
                                "lt.file_path"};
  constexpr std::string_view custom_prefix = "tag:custom:";
  constexpr std::string_view tag_prefix = "tag:";
  if (!sort_by) return default_order;
  const std::string_view key = *sort_by;
  SortOrder order;
  // Tested before the plain prefix, which also begins these names. For "tag:custom:mood" the
  // parameter is "mood", and the first [name, value] pair bearing that name gives the sort value;
  // a track without one sorts as NULL.
  if (key.starts_with(custom_prefix)) {
    order.expression =
        "(SELECT json_extract(je.value, '$[1]') FROM json_each(json_extract(lt.tags, '$.custom_tags')) je "
        "WHERE json_extract(je.value, '$[0]') = ? LIMIT 1) COLLATE NOCASE";
    order.parameter = std::string(key.substr(custom_prefix.size()));
    return order;
  }
  if (key.starts_with(tag_prefix)) {
    order.expression = "json_extract(lt.tags, ?) COLLATE NOCASE";
    // Makes a JSON path: "tag:composer" is bound as "$.composer". The expression holds one
    // placeholder, and it stands in the ORDER BY, after those of the filters.
    order.parameter = "$." + std::string(key.substr(tag_prefix.size()));
    return order;
  }
  for (const Key& k : fixed)
    if (key == k.name) {
      order.expression = k.expression;
      order.joins = k.joins;
      order.row_key = k.row_key;
      order.in_search_index = k.in_search_index;
      // The album title and the album (idx_lt_artist_order); the cache
      // entry's album artist and the album (idx_lt_album_order).
      if (key == "artist") order.groups = {"lt.sort_album COLLATE NOCASE", "lt.library_album_id"};
      if (key == "album") order.groups = {"lt.cache_album_artist COLLATE NOCASE", "lt.library_album_id"};
      // Only artist and album have groups. Their tracks then run by disc, number and path, which
      // leaves no ties to settle.
      if (!order.groups.empty()) order.within = in_album;
      return order;
    }
  // An unrecognised name falls back here and is not reported.
  return default_order;
}

// For "artist" with DESC: sort_artist, sort_album and library_album_id each get DESC, while disc,
// track and path follow without a direction and stay ascending. Albums are reversed, but each
// still plays from its first track.
std::string order_terms(const SortOrder& order, std::string_view direction) {
  std::string terms = order.expression;
  terms += ' ';
  terms += direction;
  for (const std::string_view group : order.groups) {
    terms += ", ";
    terms += group;
    terms += ' ';
    terms += direction;
  }
  if (!order.within.empty()) {
    terms += ", ";
    terms += order.within;
  }
  return terms;
}

std::string_view sort_direction(const std::optional<std::string>& sort_dir) {
  // Only the exact lower-case "desc" reverses; "DESC" or anything else gives ASC. The result is
  // one of two literals and can be appended to a statement.
  return sort_dir && *sort_dir == "desc" ? "DESC" : "ASC";
}

// Files a character under A to Z, or under "#" when its ASCII form is empty or starts with
// something else: "e" gives "E", "7" gives "#". Where the ASCII form has several letters, the
// first one counts.
std::string index_letter(std::string_view first_character) {
  const std::string ascii = platform::icu::to_ascii(first_character);
  if (ascii.empty()) return "#";
  char c = ascii.front();
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return "#";
  return std::string(1, c);
}

db::DbResult<entity::library::LibraryTrack> LibraryTrackRepository::insert_library_track(
    db::Executor ex, const LibraryTrackCreate& t, bool* inserted) {
  // Cleared first, so the flag is false on an error and for a track that was already there.
  if (inserted) *inserted = false;
  auto stored = db::Query(find_by_file_sql)
                    .bind(t.library_id)
                    .bind(t.file_id)
                    .fetch_optional<entity::library::LibraryTrack>(ex, library_track_from_row);
  if (!stored) return db::fail(std::move(stored.error()));
  // The stored track comes back as it is: the values in `t` are not written to it.
  if (*stored) return std::move(**stored);
  const std::string id = platform::random::uuid_v7();
  auto row = track_insert(insert_sql(), id, t).fetch_one<entity::library::LibraryTrack>(ex, library_track_from_row);
  // The id was made just above, so the returned row carries it only if this call inserted it. A
  // row that the conflict clause found keeps its own id.
  if (inserted && row) *inserted = row->id == id;
  return row;
}

db::DbResult<entity::library::LibraryTrack> LibraryTrackRepository::insert_new_library_track(
    db::Executor ex, const LibraryTrackCreate& t) {
  entity::library::LibraryTrack row;
  row.id = platform::random::uuid_v7();
  // Built while row.id is still in place; the row is moved into inserted_row() on the next line.
  const auto insert = track_insert(insert_new_sql(), row.id, t);
  return inserted_row(std::move(row), insert, ex, t);
}

// For a caller that already has the copied and derived values, which spares the subqueries. They
// are stored unchecked, so they must equal what the other insert would have read from the artist,
// album, cache entry and file.
db::DbResult<entity::library::LibraryTrack> LibraryTrackRepository::insert_new_library_track(
    db::Executor ex, const LibraryTrackCreate& t, const TrackRowKeys& k) {
  entity::library::LibraryTrack row;
  row.id = platform::random::uuid_v7();
  auto q = track_insert(insert_new_keyed_sql(), row.id, t);
  // Bound by position from ?16 to ?36, in the order of the insert's columns. The lowered genre is
  // not among them: the statement reads it from the cache entry, which must be written before.
  q.bind(db::text_ref(k.sort_artist))
      .bind(db::text_ref(k.sort_album))
      .bind(db::text_ref(k.title_lower))
      .bind(db::text_ref(k.artist_lower))
      .bind(db::text_ref(k.album_lower))
      .bind(db::text_ref(k.composer))
      .bind(db::text_ref(k.composer_lower))
      .bind(db::text_ref(k.title_folded))
      .bind(db::text_ref(k.artist_folded))
      .bind(db::text_ref(k.album_folded))
      .bind(db::text_ref(k.composer_folded))
      .bind(db::text_ref(k.cache_genre))
      .bind(db::text_ref(k.cache_audio_format))
      .bind(k.cache_bits_per_sample)
      .bind(k.cache_sample_rate)
      .bind(k.file_size)
      .bind(db::text_ref(k.file_extension))
      .bind(db::text_ref(k.file_path))
      .bind(db::text_ref(k.cache_album_artist))
      .bind(db::text_ref(k.credit_lower))
      .bind(db::text_ref(k.credit_folded));
  return inserted_row(std::move(row), q, ex, t);
}

db::DbResult<void> LibraryTrackRepository::set_artist(db::Executor ex, std::string_view track_id,
                                                      std::string_view artist_id) {
  // The link goes first because the keys are computed from what the row holds when they are
  // refreshed; the other way round they would keep the former artist. No transaction is opened
  // here, so whether the two updates stand together depends on `ex`.
  if (auto r = db::Query(set_artist_sql).bind(artist_id).bind(track_id).run(ex); !r) return r;
  return refresh_list_keys(ex, track_id);
}

db::DbResult<void> LibraryTrackRepository::refresh_list_keys(db::Executor ex, std::string_view track_id) {
  return refresh_keys_where(ex, "id = ?", track_id);
}

// For a change to the album itself, which can make the keys of all its tracks stale at once.
db::DbResult<void> LibraryTrackRepository::refresh_list_keys_of_album(db::Executor ex, std::string_view album_id) {
  return refresh_keys_where(ex, "library_album_id = ?", album_id);
}

// Examines each track of the library but writes only those with a stale key.
db::DbResult<void> LibraryTrackRepository::refresh_list_keys_of_library(db::Executor ex, std::int64_t library_id) {
  return refresh_keys_where(ex, "library_id = ?", library_id);
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_views_by_ids(db::Executor ex,
                                                                                   std::span<const std::string> ids) {
  // An empty list is answered without a query. Otherwise the views come in no set order, a
  // repeated id gives one view and an unknown one none, so callers match them by id.
  if (ids.empty()) return std::vector<TrackListView>{};
  std::string sql(TRACK_VIEW_SELECT);
  sql += "\n";
  sql += TRACK_VIEW_FROM;
  sql += "\nWHERE lt.id IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  db::Query q(sql);
  for (const std::string& id : ids) q.bind(id);
  return q.fetch_all<TrackListView>(ex, TrackListViewReader{});
}

db::DbResult<std::vector<TrackListView>> LibraryTrackRepository::find_views_by_paths(
    db::Executor ex, std::span<const std::string> paths) {
  if (paths.empty()) return std::vector<TrackListView>{};
  // All the paths travel as one JSON parameter, so the text never changes and their number is not
  // bound by the parameter limit. A path present in several libraries gives a view for each.
  static const std::string sql = std::string(TRACK_VIEW_SELECT) + "\n" + std::string(TRACK_VIEW_FROM) +
                                 "\nWHERE lf.path IN (SELECT value FROM json_each(?))";
  return db::Query(sql).bind(json_text_array(paths)).fetch_all<TrackListView>(ex, TrackListViewReader{});
}

db::DbResult<std::optional<TrackListView>> LibraryTrackRepository::find_track_view_by_file_id(
    db::Executor ex, std::string_view file_id) {
  static const std::string sql =
      std::string(TRACK_VIEW_SELECT) + "\n" + std::string(TRACK_VIEW_FROM) + "\nWHERE lt.file_id = ? LIMIT 1";
  return db::Query(sql).bind(file_id).fetch_optional<TrackListView>(ex, track_list_view_from_row);
}

db::DbResult<std::vector<std::pair<std::string, TrackListView>>> LibraryTrackRepository::find_track_views_by_file_ids(
    db::Executor ex, std::span<const std::string> file_ids) {
  // The IN list is padded to one of these widths, so any number of ids uses only three different
  // statement texts. 300 ids make one part of 256 and one of 44, padded to 64.
  static constexpr std::size_t widths[] = {8, 64, 256};
  std::vector<std::pair<std::string, TrackListView>> out;
  out.reserve(file_ids.size());
  // Holds the files already answered. Parts are queried one by one, so an id repeated in two parts
  // would otherwise appear twice.
  std::unordered_set<std::string> seen;
  seen.reserve(file_ids.size());
  for (std::size_t at = 0; at < file_ids.size(); at += widths[2]) {
    const auto part = file_ids.subspan(at, std::min(widths[2], file_ids.size() - at));
    std::size_t width = widths[2];
    for (const auto w : widths)
      if (part.size() <= w) {
        width = w;
        break;
      }
    std::string sql(TRACK_VIEW_SELECT);
    sql += ", lt.file_id AS kal_file_id\n";
    sql += TRACK_VIEW_FROM;
    sql += "\nWHERE lt.file_id IN (";
    for (std::size_t i = 0; i < width; ++i) sql += i ? ",?" : "?";
    sql += ")";
    db::Query q(sql);
    for (const auto& id : part) q.bind(id);
    // A NULL in an IN list equals nothing, so the padding adds no rows.
    for (std::size_t i = part.size(); i < width; ++i) q.bind(std::optional<std::string>());
    TrackListViewReader reader;
    std::optional<int> id_column;
    auto r = q.for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
      // The position of the extra column is looked up on the first row and kept for the rest of
      // the part.
      if (!id_column) id_column = row.find("kal_file_id");
      std::string file_id;
      TrackListView view;
      // A row that cannot be decoded is left out without failing the call, so a file missing from
      // the result may still have a track.
      if (!id_column || !db::decode(row, *id_column, file_id) || !reader.read(row, view)) return db::Step::Next;
      if (seen.contains(file_id)) return db::Step::Next;
      out.emplace_back(std::move(file_id), std::move(view));
      // Taken from the stored pair because file_id has just been moved into it.
      seen.insert(out.back().first);
      return db::Step::Next;
    });
    if (!r) return db::fail(std::move(r.error()));
  }
  return out;
}

db::DbResult<std::int64_t> LibraryTrackRepository::count_tracks_of_library(db::Executor ex, std::int64_t library_id) {
  return db::Query("SELECT COUNT(*) FROM library_tracks WHERE library_id = ?").bind(library_id).fetch_one<std::int64_t>(ex);
}

// Counts the matches, picks the page's row keys in order, then reads the full views of those keys.
// The three steps share one read transaction, so the total, the keys and the rows describe the
// same state of the library.
db::DbResult<PaginatedTracks> LibraryTrackRepository::find_tracks_paginated(
    db::Pool& pool, std::int64_t library_id, std::int64_t offset, std::int64_t limit,
    const std::optional<std::string>& sort_by, const std::optional<std::string>& sort_dir,
    const TrackFilters& filters) {
  const FilterClauses clauses = clauses_of(filters);
  const SortOrder order = sort_order(sort_by);

  // Only the joins of the filters are needed: those of the order match at most one row for each
  // track and cannot change the count.
  db::Query count(filtered("SELECT COUNT(*)", clauses));
  count.bind(library_id);
  bind_filters(count, clauses, filters);

  // The page's rows are chosen over narrow rows; the 38 columns are then read
  // for those rows alone, in the page's order. A search in the default order
  // or by title sorts its matches read from the search index; ties keep the
  // order of the rows, as the index of that order and the sort of the joined
  // rows give them.
  // The default, artist and album orders are whole (the path ends them) and
  // walk their index, an album's tracks by disc, track and path in either
  // direction; the quality order walks its index and keeps ties in row order.
  // Every other order ends by the row too, so ties never hang on the plan.
  const bool by_title = order.expression == "lt.title_normalized";
  // The search index is forced only when it also holds the sort key. For another order, such as
  // duration, the choice is left to the planner.
  const bool searched = clauses.pattern && (order.is_default || by_title || order.in_search_index);
  const bool by_rowid = searched || order.row_key;
  // An index entry carries the rowid but not the text id, so picking rowids lets an index that
  // holds the keys answer alone.
  std::string ids_sql =
      filtered(by_rowid ? "SELECT lt.rowid" : "SELECT lt.id", clauses, order.joins, searched ? search_index : "");
  ids_sql += "\nORDER BY ";
  ids_sql += order_terms(order, sort_direction(sort_dir));
  // The title order's index is walked backwards for "desc": its ties too.
  if (order.within.empty())
    ids_sql += by_title ? ", lt.rowid " + std::string(sort_direction(sort_dir)) : ", lt.rowid";
  ids_sql += "\nLIMIT ? OFFSET ?";
  db::Query ids(ids_sql);
  ids.bind(library_id);
  bind_filters(ids, clauses, filters);
  // The order's placeholder follows the WHERE clause and comes before LIMIT and OFFSET, so it is
  // bound between them and the filters.
  if (order.parameter) ids.bind(*order.parameter);
  ids.bind(limit).bind(offset);

  // json_each numbers the array's elements in `key`; ordering by it gives the rows back in the
  // order they were picked, which the join alone would not promise.
  static const std::string rows_by_id = std::string(TRACK_VIEW_SELECT) + "\n" + std::string(TRACK_VIEW_FROM) +
                                        "\nINNER JOIN json_each(?) pg ON pg.value = lt.id\nORDER BY pg.key";
  static const std::string rows_by_rowid = std::string(TRACK_VIEW_SELECT) + "\n" + std::string(TRACK_VIEW_FROM) +
                                           "\nINNER JOIN json_each(?) pg ON pg.value = lt.rowid\nORDER BY pg.key";

  auto tx = db::Transaction::begin_read(pool);
  if (!tx) return db::fail(std::move(tx.error()));
  PaginatedTracks page;
  auto total = count.fetch_one<std::int64_t>(*tx);
  if (!total) return db::fail(std::move(total.error()));
  page.total = *total;
  std::string picked;
  if (by_rowid) {
    auto rowids = ids.fetch_all<std::int64_t>(*tx);
    if (!rowids) return db::fail(std::move(rowids.error()));
    picked = "[";
    for (const std::int64_t id : *rowids) {
      // A length above 1 means that something already follows the bracket, giving "[12,7]" with no
      // leading comma.
      if (picked.size() > 1) picked += ',';
      picked += std::to_string(id);
    }
    picked += ']';
  } else {
    auto page_ids = ids.fetch_all<std::string>(*tx);
    if (!page_ids) return db::fail(std::move(page_ids.error()));
    picked = json_text_array(*page_ids);
  }
  // An offset past the last match picks nothing: the last query is skipped and the page has no
  // tracks but keeps its total.
  if (picked != "[]") {
    auto rows = db::Query(by_rowid ? rows_by_rowid : rows_by_id)
                    .bind(picked)
                    .fetch_all<TrackListView>(*tx, TrackListViewReader{});
    if (!rows) return db::fail(std::move(rows.error()));
    page.tracks = std::move(*rows);
  }
  if (auto c = tx->commit(); !c) return db::fail(std::move(c.error()));
  return page;
}

// Gives, for each letter, how many tracks come before its first one. With 2 titles on "3", 5 on
// "a" and 1 on "b": "#" is at 0, "A" at 2 and "B" at 7. The positions fit the title order of
// find_tracks_paginated() for the same filters and direction.
db::DbResult<std::vector<LetterOffset>> LibraryTrackRepository::find_title_letter_offsets(
    db::Executor ex, std::int64_t library_id, const std::optional<std::string>& sort_dir,
    const TrackFilters& filters) {
  const FilterClauses clauses = clauses_of(filters);
  std::string sql = filtered("SELECT SUBSTR(lt.title_normalized, 1, 1) AS c, COUNT(*) AS n", clauses, 0,
                             clauses.pattern ? search_index : "");
  sql += "\nGROUP BY c ORDER BY c ";
  sql += sort_direction(sort_dir);
  db::Query q(sql);
  q.bind(library_id);
  bind_filters(q, clauses, filters);

  std::vector<LetterOffset> index;
  std::int64_t position = 0;
  auto r = q.for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    std::optional<std::string> c;
    std::int64_t n = 0;
    db::RowReader read(row);
    read("c", c)("n", n);
    if (!read) return db::fail(read.error());
    // A NULL first character is read as empty text and lands under "#".
    std::string letter = index_letter(c.value_or(std::string()));
    bool seen = false;
    // Several characters can share a letter, and their groups need not be adjacent; the letter
    // keeps the position of its first group. There are at most 27 entries, so a linear scan is
    // enough.
    for (const LetterOffset& e : index) seen = seen || e.letter == letter;
    if (!seen) index.push_back({std::move(letter), position});
    // Advances for a letter already seen as well, or every later position would fall short.
    position += n;
    return db::Step::Next;
  });
  if (!r) return db::fail(std::move(r.error()));
  return index;
}

db::DbResult<TrackDetailView> LibraryTrackRepository::find_track_by_id(db::Executor ex, std::string_view id) {
  return db::Query(detail_sql).bind(id).fetch_one<TrackDetailView>(ex, track_detail_view_from_row);
}

db::DbResult<std::vector<LibraryTrackRepository::TrackRef>> LibraryTrackRepository::find_all_refs(
    db::Executor ex) {
  static constexpr std::string_view sql =
      "SELECT lt.id, lf.path, lt.title, a.name, la.title\n"
      "FROM library_tracks lt\n"
      "JOIN library_files lf ON lf.id = lt.file_id\n"
      "LEFT JOIN library_albums la ON la.id = lt.library_album_id\n"
      "LEFT JOIN artists a ON a.id = lt.artist_id";
  std::vector<TrackRef> refs;
  auto r = db::Query(sql).for_each(ex, [&](const db::Row& row) -> db::DbResult<db::Step> {
    TrackRef& ref = refs.emplace_back();
    // The positions follow the SELECT list, so the two change together. All five columns are
    // decoded before the first failure is looked at, and a failure drops the whole list.
    for (auto done : {decode(row, 0, ref.id), decode(row, 1, ref.path), decode(row, 2, ref.title),
                      decode(row, 3, ref.artist), decode(row, 4, ref.album)})
      if (!done) return db::fail(std::move(done.error()));
    return db::Step::Next;
  });
  if (!r) return db::fail(std::move(r.error()));
  return refs;
}

std::unordered_map<std::string, FicheChemin> LibraryTrackRepository::find_entries_by_paths(
    db::Executor ex, std::optional<std::int64_t> library_id, std::span<const std::string> paths) {
  std::unordered_map<std::string, FicheChemin> out;
  for (std::size_t start = 0; start < paths.size(); start += entries_chunk) {
    const auto chunk = paths.subspan(start, std::min(entries_chunk, paths.size() - start));
    std::string sql(entries_sql_head);
    for (std::size_t i = 0; i < chunk.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    db::Query q(sql);
    // The head names the library in two separate placeholders, so it is bound twice, before the
    // paths.
    q.bind(library_id).bind(library_id);
    for (const std::string& p : chunk) q.bind(p);
    auto rows = q.fetch_all<FicheChemin>(ex, fiche_chemin_from_row);
    if (!rows) {
      std::fprintf(stderr, "[bibliothèque] fiches par chemin : %s\n", rows.error().text().c_str());
      // A failed chunk is logged and the others still count. The caller gets no error: the paths
      // of that chunk are simply absent, like unknown ones.
      continue;
    }
    for (FicheChemin& f : *rows) {
      // Copied first, because the entry that holds the path is moved into the map with it.
      std::string key = f.path;
      // Keeps the first entry when a path comes up again, as it can with no library given.
      out.try_emplace(std::move(key), std::move(f));
    }
  }
  return out;
}

db::DbResult<std::vector<FolderTrackRow>> LibraryTrackRepository::find_under_prefix(db::Executor ex,
                                                                                    std::int64_t library_id,
                                                                                    std::string_view prefix) {
  // The prefix should end with its separator: "/music/a" would also match files under "/music/ab".
  return db::Query(under_prefix_sql)
      .bind(library_id)
      .bind(static_cast<std::int64_t>(code_points(prefix)))
      .bind(prefix)
      .fetch_all<FolderTrackRow>(ex, folder_track_row_from_row);
}

namespace {

// The matches are read from idx_lt_global_search alone (the title and the
// cache entry's credit in both forms), then only they are joined.
std::string search_sql(bool with_lower) {
  // ?1 is the folded pattern and ?5 the lowered one, which appears only in the longer text. A
  // track without a credit is matched by its title alone.
  std::string matched = "(title_folded LIKE ?1 OR COALESCE(credit_folded, '') LIKE ?1";
  if (with_lower) matched += " OR title_lower LIKE ?5 OR COALESCE(credit_lower, '') LIKE ?5";
  matched += ")";
  // The LIMIT stands inside the subquery, so at most that many rows are joined. There is no ORDER
  // BY: which matches fill the limit follows from the walk of the index. LEFT JOINs keep a hit
  // without a cache entry, with an empty subtitle.
  return "SELECT lt.id AS id, 'track' AS result_type, lt.title AS title, lc.artist AS subtitle, "
         "lc.thumbnail_path AS thumbnail_path, lf.path AS path, lt.library_id AS library_id "
         "FROM (SELECT rowid AS hit FROM library_tracks INDEXED BY idx_lt_global_search WHERE " +
         matched + " AND " + library_filter("library_id", "?4", "?3") +
         " LIMIT ?2) m "
         "JOIN library_tracks lt ON lt.rowid = m.hit LEFT JOIN library_cache lc ON lt.cache_id = lc.id "
         "LEFT JOIN library_files lf ON lt.file_id = lf.id";
}

}  // namespace

db::DbResult<std::vector<mapper::library::SearchResult>> LibraryTrackRepository::search(
    db::Executor ex, const SearchPatterns& patterns, std::int64_t limit, std::optional<std::int64_t> source,
    std::int64_t profil_id) {
  static const std::string folded_sql = search_sql(false);
  static const std::string with_lower_sql = search_sql(true);
  // The text must agree with patterns.lower, since only the second one has a ?5.
  return search_results(ex, patterns.lower ? with_lower_sql : folded_sql, patterns, limit, source, profil_id);
}

db::DbResult<void> refresh_library_track(db::Executor ex, const entity::library::LibraryTrack& stored,
                                         const LibraryTrackRefresh& v) {
  // The changes are found against `stored`, so it must be the row as it is now; an outdated copy
  // could hide a column that needs writing.
  ChangedColumns changed;
  changed.set("cache_id", stored.cache_id, v.cache_id);
  changed.set("artist_id", stored.artist_id, v.artist_id);
  changed.set("library_album_id", stored.library_album_id, v.library_album_id);
  changed.set("title", stored.title, v.title);
  changed.set("title_normalized", stored.title_normalized, v.title_normalized);
  changed.set("track_number", stored.track_number, v.track_number);
  changed.set("disc_number", stored.disc_number, v.disc_number);
  changed.set("tags", stored.tags, v.tags);
  changed.set("duration", stored.duration, v.duration);
  changed.set("bitrate", stored.bitrate, v.bitrate);
  changed.set("sample_rate", stored.sample_rate, v.sample_rate);
  changed.set("rating", stored.rating, v.rating);
  // The tail closes the SET list and adds the WHERE, so the id is the last value bound.
  auto q = changed.query("library_tracks", "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
  if (auto r = q.bind(stored.id).run(ex); !r) return r;
  // Runs after the update, because the keys are read from the row's new title and links. It uses
  // `ex` again and opens no transaction of its own.
  return LibraryTrackRepository::refresh_list_keys(ex, stored.id);
}

db::DbResult<void> refresh_library_track(db::Executor ex, std::string_view track_id,
                                         const LibraryTrackRefresh& v) {
  static constexpr std::string_view sql = "SELECT * FROM library_tracks WHERE id = ?";
  auto stored = db::Query(sql).bind(track_id).fetch_optional<entity::library::LibraryTrack>(ex, library_track_from_row);
  if (!stored) return db::fail(std::move(stored.error()));
  // An unknown id is a success that writes nothing; a caller who must know whether the track
  // exists has to check it.
  if (!*stored) return {};
  return refresh_library_track(ex, **stored, v);
}

// The tracks and credits the artist link repair walks.
db::DbResult<std::vector<entity::library::TrackArtistTagRow>> LibraryTrackRepository::find_artist_tags(
    db::Executor ex, std::optional<std::int64_t> library_id) {
  // ?1 is named twice but bound once, and a null library takes the tracks of them all. A track
  // without a cache entry is still listed, with no artist credit.
  static constexpr std::string_view sql =
      "SELECT lt.id AS id, lt.library_id AS library_id,\n"
      "lt.artist_id AS artist_id, lc.artist AS artist\n"
      "FROM library_tracks lt\n"
      "LEFT JOIN library_cache lc ON lc.id = lt.cache_id\n"
      "WHERE (?1 IS NULL OR lt.library_id = ?1)";
  return db::Query(sql)
      .bind(library_id)
      .fetch_all<entity::library::TrackArtistTagRow>(ex, track_artist_tag_row_from_row);
}

}  // namespace kal::repository::library
