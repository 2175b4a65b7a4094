/*
 * Runs the SQL for a library's albums: creating and finding them, changing single columns, merging
 * one into another, recounting totals, and building the list, page, detail and search views. The
 * simpler operations bind their arguments to a constant statement and hand its result straight
 * back, while the full album list reads albums and tracks separately and adds up the totals in
 * memory. When albums are merged, tracks and pins have to be moved before the source album is
 * deleted, and the target's stored totals stay as they were until recount runs. No state is kept
 * between calls, so several operations form one unit only inside a caller's transaction.
 */
#include "repository/library/library_album_repository.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "platform/random/uuid.hpp"
#include "repository/library/id_list.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/library/search_support.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

// SQLITE_CONSTRAINT_UNIQUE: a unique index other than the conflict target.
constexpr int constraint_unique = 2067;

// Plain ? parameters are numbered from the left: id is 1, library_id 2, artist_id 3, title 4.
// kal_fold(?4) therefore reuses the bound title, and a column added before title would shift that
// number. Setting id to itself changes nothing but makes RETURNING give the stored row on a
// conflict.
constexpr std::string_view insert_sql =
    "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir, year, genre, "
    "cover_url, album_type, created_at, updated_at, title_folded) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, kal_fold(?4)) "
    "ON CONFLICT(library_id, title_normalized, album_dir) DO UPDATE SET id = library_albums.id "
    "RETURNING *";

// The stored album read first: the upsert's no-op update rewrites the row
// and checks every table naming it. A NULL folder matches nothing, as in the
// upsert.
constexpr std::string_view by_key_sql =
    "SELECT * FROM library_albums WHERE library_id = ? AND title_normalized = ? AND album_dir = ?";

// Serves the insert's fallback, so it leaves the folder out: the album it finds may lie in another
// folder than the one asked for.
constexpr std::string_view by_owner_and_title_sql =
    "SELECT * FROM library_albums "
    "WHERE library_id = ? AND artist_id = ? AND title_normalized = ?";

constexpr std::string_view set_owner_sql =
    "UPDATE library_albums SET artist_id = ?, album_type = ? WHERE id = ?";

constexpr std::string_view update_cover_sql =
    "UPDATE library_albums SET cover_url = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";

// Without the NULL filter a NULL in the set would make NOT IN match nothing.
// One probe of the album index per album rather than a list of every
// track's album; the unary plus keeps the planner off the library indexes.
constexpr std::string_view delete_empty_sql =
    "DELETE FROM library_albums WHERE library_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM library_tracks t "
    "WHERE t.library_album_id = library_albums.id AND +t.library_id = ?1)";

// EXISTS gives exactly one row, 0 or 1, even for an empty table, so fetch_one can read it without
// a row-not-found case. It also stops at the first album with a NULL folder.
constexpr std::string_view any_without_dir_sql =
    "SELECT EXISTS(SELECT 1 FROM library_albums WHERE album_dir IS NULL)";
constexpr std::string_view find_in_dir_sql =
    "SELECT id FROM library_albums WHERE library_id = ? AND title_normalized = ? AND album_dir = ?";
constexpr std::string_view set_dir_sql = "UPDATE library_albums SET album_dir = ? WHERE id = ?";
constexpr std::string_view set_artist_sql = "UPDATE library_albums SET artist_id = ? WHERE id = ?";
constexpr std::string_view set_type_sql = "UPDATE library_albums SET album_type = ? WHERE id = ?";
constexpr std::string_view move_tracks_sql =
    "UPDATE library_tracks SET library_album_id = ? WHERE library_album_id = ?";
// OR IGNORE leaves a pin where it is when moving it would break a unique constraint; without it,
// one such pin would fail the whole update.
constexpr std::string_view move_pins_sql =
    "UPDATE OR IGNORE library_pins SET library_album_id = ? WHERE library_album_id = ?";
constexpr std::string_view delete_sql = "DELETE FROM library_albums WHERE id = ?";
// SUM over no rows is NULL in SQL while COUNT is 0, hence the COALESCE on the duration only. An
// album whose tracks all have a NULL duration gets its real track count and a duration of 0.
constexpr std::string_view recount_sql =
    "UPDATE library_albums SET "
    "total_tracks = (SELECT COUNT(*) FROM library_tracks WHERE library_album_id = ?1), "
    "total_duration = (SELECT COALESCE(SUM(duration), 0) FROM library_tracks WHERE library_album_id = ?1) "
    "WHERE id = ?1";
// The inner library.id refers to the row being updated, so the count is for that same library.
constexpr std::string_view recount_library_sql =
    "UPDATE library SET total_albums = (SELECT COUNT(*) FROM library_albums WHERE library_id = library.id) "
    "WHERE id = ?1";

// Before and after the cover filter. The totals come from tracks_totals_sql.
constexpr std::string_view albums_head_sql =
    "SELECT la.id AS id, la.library_id AS library_id, la.title AS title, la.title_normalized AS "
    "title_normalized, "
    "la.album_type AS album_type, la.musicbrainz_id AS musicbrainz_id, la.artist_id AS artist_id, "
    "a.name AS artist, la.year AS year, la.genre AS genre, la.cover_url AS cover_url, "
    "0 AS total_tracks, 0.0 AS total_duration, la.notes AS notes, "
    "la.created_at AS created_at, la.updated_at AS updated_at "
    "FROM library_albums la LEFT JOIN artists a ON a.id = la.artist_id "
    "WHERE la.library_id = ?";
// Starts with a space and AND because it is appended directly to the WHERE clause that ends
// albums_head_sql.
constexpr std::string_view missing_cover_sql = " AND (la.cover_url IS NULL OR la.cover_url = '')";
// Two albums may share a title key in different folders; the id breaks the tie so that the order
// is the same on each read.
constexpr std::string_view albums_tail_sql = " ORDER BY la.title_normalized ASC, la.id ASC";

// The tracks of the library's albums, from the album totals index alone (the
// typeof condition is the index's own). The track's rowid puts each album's
// durations back in table order, the order they have always been summed in.
constexpr std::string_view tracks_totals_sql =
    "SELECT library_album_id, rowid, duration, cache_bits_per_sample, COALESCE(sample_rate, "
    "cache_sample_rate) "
    "FROM library_tracks INDEXED BY idx_lt_album_totals "
    "WHERE typeof(library_album_id) = 'text' "
    "AND library_album_id IN (SELECT id FROM library_albums WHERE library_id = ?)";

// ?1 the library, ?2 the artist, ?3 whether albums it only takes part in
// count. The track branches have no library condition: the outer one has.
constexpr std::string_view artist_albums_sql =
    "WITH ses_albums(id) AS ("
    "SELECT id FROM library_albums WHERE library_id = ?1 AND artist_id = ?2 "
    "UNION SELECT t.library_album_id FROM library_tracks t "
    "WHERE t.artist_id = ?2 AND t.library_album_id IS NOT NULL AND ?3 "
    "UNION SELECT t.library_album_id FROM library_track_artists ta JOIN library_tracks t ON t.id = ta.library_track_id "
    "WHERE ta.artist_id = ?2 AND t.library_album_id IS NOT NULL AND ?3) "
    "SELECT la.id AS id, la.library_id AS library_id, la.title AS title, la.title_normalized AS title_normalized, "
    "la.album_type AS album_type, la.musicbrainz_id AS musicbrainz_id, la.artist_id AS artist_id, "
    "a.name AS artist, la.year AS year, la.genre AS genre, la.cover_url AS cover_url, "
    "COUNT(lt.id) AS total_tracks, COALESCE(SUM(lt.duration), 0.0) AS total_duration, la.notes AS notes, "
    "(la.artist_id IS NOT ?2) AS participation, la.created_at AS created_at, la.updated_at AS updated_at "
    "FROM library_albums la JOIN ses_albums s ON s.id = la.id LEFT JOIN artists a ON a.id = la.artist_id "
    "LEFT JOIN library_tracks lt ON lt.library_album_id = la.id "
    "WHERE la.library_id = ?1 GROUP BY la.id ORDER BY participation ASC, la.year DESC, la.title_normalized ASC";

// GROUP BY keeps a missing id from looking like an album: an aggregate without it would give one
// row of NULLs and zeros instead of no row. COUNT(lt.id) skips the NULL that the left join gives
// for an album without tracks, so the count is 0 and not 1. MAX reduces the thumbnails of the
// tracks to a single path, NULL when there is none.
constexpr std::string_view album_detail_sql =
    "SELECT la.id AS id, la.library_id AS library_id, la.title AS title, la.title_normalized AS title_normalized, "
    "la.album_type AS album_type, la.musicbrainz_id AS musicbrainz_id, la.artist_id AS artist_id, "
    "a.name AS artist, la.year AS year, la.genre AS genre, la.notes AS notes, la.cover_url AS cover_url, "
    "MAX(lc.thumbnail_path) AS thumbnail_path, COUNT(lt.id) AS total_tracks, "
    "COALESCE(SUM(lt.duration), 0.0) AS total_duration, la.created_at AS created_at, la.updated_at AS updated_at "
    "FROM library_albums la LEFT JOIN artists a ON a.id = la.artist_id "
    "LEFT JOIN library_tracks lt ON lt.library_album_id = la.id LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE la.id = ? GROUP BY la.id";

// The opening parenthesis in the first piece is closed after the optional ?5 test. AND binds
// tighter than OR, so without the pair a title matching ?1 would get past the library filter.
// Parameter ?5 exists in the text only when with_lower is true; ?1 to ?4 keep their numbers in
// both forms.
std::string search_sql(bool with_lower) {
  return std::string(
             "SELECT la.id AS id, 'album' AS result_type, la.title AS title, a.name AS subtitle, "
             "la.cover_url AS thumbnail_path, NULL AS path, la.library_id AS library_id "
             "FROM library_albums la LEFT JOIN artists a ON la.artist_id = a.id "
             "WHERE (la.title_folded LIKE ?1") +
         (with_lower ? " OR kal_lower(la.title) LIKE ?5" : "") + ") AND " +
         library_filter("la.library_id", "?4", "?3") + " LIMIT ?2";
}

}  // namespace

// Columns are found by name, so a SELECT * works whatever the column order, but a query used with
// this function has to supply each name read here. The reader is checked once after the last
// column, and a failed read gives the error rather than a half-filled album.
db::DbResult<LibraryAlbum> library_album_from_row(const db::Row& row) {
  LibraryAlbum a;
  db::RowReader r(row);
  r("id", a.id);
  r("artist_id", a.artist_id);
  r("library_id", a.library_id);
  r("title", a.title);
  r("title_normalized", a.title_normalized);
  r("year", a.year);
  r("genre", a.genre);
  r("cover_url", a.cover_url);
  r("musicbrainz_id", a.musicbrainz_id);
  r("album_type", a.album_type);
  r("total_tracks", a.total_tracks);
  r("total_duration", a.total_duration);
  r("notes", a.notes);
  r("created_at", a.created_at);
  r("updated_at", a.updated_at);
  if (!r) return db::fail(r.error());
  return a;
}

db::DbResult<LibraryAlbum> LibraryAlbumRepository::insert_library_album(db::Executor ex,
                                                                        const LibraryAlbumCreate& album) {
  // This lookup uses the same three columns as the conflict target of insert_sql, so a hit here is
  // the row the upsert would have returned.
  auto stored = db::Query(by_key_sql)
                    .bind(album.library_id)
                    .bind(db::text_ref(album.title_normalized))
                    .bind(db::text_ref(album.album_dir))
                    .fetch_optional<LibraryAlbum>(ex, library_album_from_row);
  if (!stored) return db::fail(std::move(stored.error()));
  // The stored album wins whole: a different year, genre, cover or owner in the request is
  // ignored.
  if (*stored) return std::move(**stored);
  auto inserted = db::Query(insert_sql)
                      .bind(platform::random::uuid_v7())
                      .bind(album.library_id)
                      .bind(album.artist_id)
                      .bind(album.title)
                      .bind(album.title_normalized)
                      .bind(album.album_dir)
                      .bind(album.year)
                      .bind(album.genre)
                      .bind(album.cover_url)
                      .bind(album.album_type.value_or("album"))
                      .fetch_one<LibraryAlbum>(ex, library_album_from_row);
  // The conflict target already absorbs a clash on library, title key and folder, so a unique
  // error here comes from another index. Any other failure, such as a broken foreign key, goes
  // back to the caller unchanged.
  if (inserted || inserted.error().code != constraint_unique) return inserted;
  // By default SQLite undoes only the failed INSERT and leaves the surrounding transaction open,
  // so this SELECT can still run in it. Example: the owner already has the title key "x" in folder
  // /a and the request names /b; if the index on library, owner and title key refuses the row, the
  // album in /a is returned.
  return db::Query(by_owner_and_title_sql)
      .bind(album.library_id)
      .bind(album.artist_id)
      .bind(album.title_normalized)
      .fetch_one<LibraryAlbum>(ex, library_album_from_row);
}

db::DbResult<void> LibraryAlbumRepository::set_owner(db::Executor ex, std::string_view id,
                                                     std::string_view artist_id,
                                                     std::string_view album_type) {
  return db::Query(set_owner_sql).bind(artist_id).bind(album_type).bind(id).run(ex);
}

db::DbResult<void> LibraryAlbumRepository::update_cover_url_by_id(db::Executor ex, std::string_view id,
                                                                  std::string_view cover) {
  return db::Query(update_cover_sql).bind(cover).bind(id).run(ex);
}

// A track counts only if it names the album and belongs to the same library. An album whose
// remaining tracks carry another library_id is therefore deleted as empty.
db::DbResult<void> LibraryAlbumRepository::delete_empty(db::Executor ex, std::int64_t library_id) {
  return db::Query(delete_empty_sql).bind(library_id).run(ex);
}

db::DbResult<void> LibraryAlbumRepository::delete_empty_under(db::Executor ex, std::int64_t library_id,
                                                              std::string_view prefix) {
  static constexpr std::string_view sql =
      "DELETE FROM library_albums WHERE library_id = ?1 AND album_dir LIKE ?2 || '%' ESCAPE '\\' "
      "AND NOT EXISTS (SELECT 1 FROM library_tracks t "
      "WHERE t.library_album_id = library_albums.id AND +t.library_id = ?1)";
  // The SQL appends the % wildcard after the escaped prefix, so that one stays active while those
  // inside the prefix match literally. The escaping and the ESCAPE clause belong together: without
  // the clause a backslash would be an ordinary character. An empty prefix leaves just %, which
  // matches every recorded folder; a NULL folder never matches.
  return db::Query(sql).bind(library_id).bind(like_escaped(prefix)).run(ex);
}

db::DbResult<std::vector<RemoteAlbumRow>> LibraryAlbumRepository::find_remote_with_tracks(
    db::Executor ex, std::int64_t library_id, std::string_view prefix) {
  return find_remote_album_rows(ex, library_id, prefix);
}

// RETURNING gives one owner per deleted album, so an artist who loses two albums appears twice in
// the answer. Ids that are unknown, belong to another library or still have tracks there are
// passed over without an error.
db::DbResult<std::vector<std::string>> LibraryAlbumRepository::delete_empty_among(
    db::Executor ex, std::int64_t library_id, std::span<const std::string> album_ids) {
  static constexpr std::string_view sql =
      "DELETE FROM library_albums WHERE library_id = ?1 AND id IN (SELECT value FROM json_each(?2)) "
      "AND NOT EXISTS (SELECT 1 FROM library_tracks t "
      "WHERE t.library_album_id = library_albums.id AND +t.library_id = ?1) RETURNING artist_id";
  if (album_ids.empty()) return std::vector<std::string>{};
  return db::Query(sql).bind(library_id).bind(json_text_array(album_ids)).fetch_all<std::string>(ex);
}

db::DbResult<std::vector<AlbumMergeRow>> LibraryAlbumRepository::find_without_dir(db::Executor ex) {
  return find_album_merge_rows(ex);
}

db::DbResult<bool> LibraryAlbumRepository::any_without_dir(db::Executor ex) {
  return db::Query(any_without_dir_sql).fetch_one<bool>(ex);
}

// Tells beforehand whether set_album_dir would collide with another album of that library and
// title key. An empty optional means that no album has the folder, which is not an error.
db::DbResult<std::optional<std::string>> LibraryAlbumRepository::find_id_in_dir(
    db::Executor ex, std::int64_t library_id, std::string_view title_normalized, std::string_view album_dir) {
  return db::Query(find_in_dir_sql)
      .bind(library_id)
      .bind(title_normalized)
      .bind(album_dir)
      .fetch_optional<std::string>(ex);
}

db::DbResult<void> LibraryAlbumRepository::set_album_dir(db::Executor ex, std::string_view id,
                                                         std::string_view album_dir) {
  return db::Query(set_dir_sql).bind(album_dir).bind(id).run(ex);
}

db::DbResult<void> LibraryAlbumRepository::set_artist(db::Executor ex, std::string_view id,
                                                      std::string_view artist_id) {
  return db::Query(set_artist_sql).bind(artist_id).bind(id).run(ex);
}

db::DbResult<void> LibraryAlbumRepository::set_album_type(db::Executor ex, std::string_view id,
                                                          std::string_view album_type) {
  return db::Query(set_type_sql).bind(album_type).bind(id).run(ex);
}

// Two statements: the list keys are refreshed only after the tracks have arrived, and not at all
// when the move fails. If the refresh itself fails, the move is undone only by rolling back the
// caller's transaction.
db::DbResult<void> LibraryAlbumRepository::move_tracks(db::Executor ex, std::string_view to,
                                                       std::string_view from) {
  if (auto r = db::Query(move_tracks_sql).bind(to).bind(from).run(ex); !r) return r;
  return LibraryTrackRepository::refresh_list_keys_of_album(ex, to);
}

db::DbResult<void> LibraryAlbumRepository::move_tracks_of(db::Executor ex, std::string_view to,
                                                          std::span<const std::string> from) {
  static constexpr std::string_view sql =
      "UPDATE library_tracks SET library_album_id = ? WHERE library_album_id IN (SELECT value FROM json_each(?))";
  // With no source albums nothing moves, so the refresh of `to` is skipped as well.
  if (from.empty()) return {};
  // The ids travel as one JSON text, so the statement has two parameters however many albums are
  // given. IN tests membership, so a repeated id has no further effect.
  if (auto r = db::Query(sql).bind(to).bind(json_text_array(from)).run(ex); !r) return r;
  return LibraryTrackRepository::refresh_list_keys_of_album(ex, to);
}

// Has to come before delete_by_id on `from`, since deleting an album takes its pins along. The
// pins left on `from` by the IGNORE then go with it, while `to` keeps its own.
db::DbResult<void> LibraryAlbumRepository::move_pins(db::Executor ex, std::string_view to,
                                                     std::string_view from) {
  return db::Query(move_pins_sql).bind(to).bind(from).run(ex);
}

db::DbResult<void> LibraryAlbumRepository::delete_by_id(db::Executor ex, std::string_view id) {
  return db::Query(delete_sql).bind(id).run(ex);
}

db::DbResult<void> LibraryAlbumRepository::recount(db::Executor ex, std::string_view id) {
  return db::Query(recount_sql).bind(id).run(ex);
}

db::DbResult<void> LibraryAlbumRepository::recount_library_total(db::Executor ex, std::int64_t library_id) {
  return db::Query(recount_library_sql).bind(library_id).run(ex);
}

db::DbResult<std::vector<mapper::library::SearchResult>> LibraryAlbumRepository::search(
    db::Executor ex, const SearchPatterns& patterns, std::int64_t limit, std::optional<std::int64_t> source,
    std::int64_t profil_id) {
  // Both texts are built on the first call and shared by later ones; C++ makes the initialization
  // of local statics thread-safe. The choice has to follow patterns.lower, because only the longer
  // text contains ?5.
  static const std::string folded_sql = search_sql(false);
  static const std::string with_lower_sql = search_sql(true);
  return search_results(ex, patterns.lower ? with_lower_sql : folded_sql, patterns, limit, source, profil_id);
}

namespace {

// The count is a subquery per album rather than a join, so no GROUP BY is needed and an album
// without tracks shows 0. An album without a matching artist row gets an empty name instead of
// NULL.
constexpr std::string_view album_page_sql =
    "SELECT la.id AS id, la.title AS title, COALESCE(a.name, '') AS artist, la.year AS year, "
    "la.cover_url AS cover_url, "
    "(SELECT COUNT(*) FROM library_tracks lt WHERE lt.library_album_id = la.id) AS total_tracks "
    "FROM library_albums la LEFT JOIN artists a ON a.id = la.artist_id "
    "WHERE la.library_id = ?1 ORDER BY la.title_normalized ASC, la.id ASC LIMIT ?2 OFFSET ?3";
// Needs the same WHERE condition as album_page_sql, or the total would not fit the pages. The
// page's left join to artists removes no album, so the count can do without it.
constexpr std::string_view album_count_sql = "SELECT COUNT(*) FROM library_albums WHERE library_id = ?1";

}  // namespace

db::DbResult<LibraryAlbumRepository::AlbumPage> LibraryAlbumRepository::find_album_page_by_library_id(
    db::Executor ex, std::int64_t library_id, std::int64_t offset, std::int64_t limit) {
  return ex.run([&](db::Connection& conn) -> db::DbResult<AlbumPage> {
    // Rows and total are read in one transaction and so from one snapshot; a scan adding albums
    // between the two statements cannot make them disagree.
    auto tx = db::Transaction::begin_read(conn);
    if (!tx) return fail(std::move(tx.error()));
    // LIMIT is ?2 and OFFSET is ?3, the reverse of the function's own parameter order. With 25
    // albums, offset 20 and limit 10, the page holds 5 rows and the total is 25; an offset of 30
    // gives no rows and still 25.
    auto rows = db::Query(album_page_sql)
                    .bind(library_id)
                    .bind(limit)
                    .bind(offset)
                    .fetch_all<mapper::library::AlbumListView>(
                        *tx, [](const db::Row& row) -> db::DbResult<mapper::library::AlbumListView> {
                          mapper::library::AlbumListView v;
                          // The page query selects no library_id, so the view carries 0 here and
                          // not the library that was asked for.
                          v.library_id = 0;
                          db::RowReader r(row);
                          r("id", v.id)("title", v.title)("artist", v.artist)("year", v.year)(
                              "cover_url", v.cover_url)("total_tracks", v.total_tracks);
                          if (!r) return fail(r.error());
                          return v;
                        });
    if (!rows) return fail(std::move(rows.error()));
    auto total = db::Query(album_count_sql).bind(library_id).fetch_one<std::int64_t>(*tx);
    if (!total) return fail(std::move(total.error()));
    if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
    AlbumPage page;
    page.rows = std::move(*rows);
    page.total = *total;
    return page;
  });
}

db::DbResult<std::vector<mapper::library::AlbumListView>> LibraryAlbumRepository::find_all_albums_by_library_id(
    db::Executor ex, std::int64_t library_id, bool missing_cover) {
  std::string sql(albums_head_sql);
  if (missing_cover) sql += missing_cover_sql;
  sql += albums_tail_sql;
  return ex.run([&](db::Connection& conn) -> db::DbResult<std::vector<mapper::library::AlbumListView>> {
    auto albums =
        db::Query(sql)
            .bind(library_id)
            .fetch_all<mapper::library::AlbumListView>(conn, mapper::library::album_list_view_from_row);
    if (!albums) return fail(std::move(albums.error()));
    // The keys are views of the ids inside the albums and the values point at the albums
    // themselves. The vector must not grow, shrink or be reordered while the map or the tracks
    // below are in use.
    std::unordered_map<std::string_view, mapper::library::AlbumListView*> by_id;
    by_id.reserve(albums->size());
    for (auto& album : *albums) by_id.emplace(album.id, &album);

    // Durations are kept aside with their rowid instead of being added at once, because the index
    // does not deliver an album's tracks in table order.
    struct Track {
      mapper::library::AlbumListView* album;
      std::int64_t rowid;
      std::optional<double> duration;
    };
    std::vector<Track> tracks;
    // The rows come grouped by album: it is looked up once per group.
    std::string group;
    // Separates "no row read yet" from an empty id: `group` starts out empty, so comparing texts
    // alone would skip the lookup for a first album whose id is empty.
    bool grouped = false;
    mapper::library::AlbumListView* current = nullptr;
    auto read = db::Query(tracks_totals_sql)
                    .bind(library_id)
                    .for_each(conn, [&](const db::Row& row) -> db::DbResult<db::Step> {
                      auto id = row.get<std::string_view>(0);
                      if (!id) return fail(std::move(id.error()));
                      if (!grouped || *id != group) {
                        grouped = true;
                        // The id is a view of the current row, and SQLite keeps such text only
                        // until the next step. The copy is what the following row is compared
                        // with.
                        group.assign(*id);
                        const auto found = by_id.find(group);
                        current = found == by_id.end() ? nullptr : found->second;
                      }
                      if (current == nullptr) return db::Step::Next;  // filtered out by the cover condition
                      mapper::library::AlbumListView& album = *current;
                      Track track{&album, 0, std::nullopt};
                      auto rowid = row.get<std::int64_t>(1);
                      auto duration = row.get<std::optional<double>>(2);
                      auto bits = row.get<std::optional<std::int64_t>>(3);
                      auto rate = row.get<std::optional<std::int64_t>>(4);
                      if (!rowid) return fail(std::move(rowid.error()));
                      if (!duration) return fail(std::move(duration.error()));
                      if (!bits) return fail(std::move(bits.error()));
                      if (!rate) return fail(std::move(rate.error()));
                      track.rowid = *rowid;
                      track.duration = *duration;
                      // A track without a duration still counts as a track; it only adds nothing
                      // to the sum.
                      ++album.total_tracks;
                      // Bit depth and sample rate are maximized separately and NULLs are skipped.
                      // One track of 24 bits at 44100 and another of 16 bits at 96000 give the
                      // album 24 and 96000, a pair that no single track has.
                      if (*bits && (!album.max_bits || **bits > *album.max_bits)) album.max_bits = *bits;
                      if (*rate && (!album.max_sample_rate || **rate > *album.max_sample_rate))
                        album.max_sample_rate = *rate;
                      tracks.push_back(track);
                      return db::Step::Next;
                    });
    if (!read) return fail(std::move(read.error()));
    // Each album's durations summed in table order, as SUM over its rows does.
    std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) {
      // The pointers lie in one vector, so comparing them is well defined; it serves only to bring
      // each album's tracks together. The rowid order matters because floating-point addition
      // depends on order: 0.1 + 0.2 + 0.3 gives 0.6000000000000001, but 0.3 + 0.2 + 0.1 gives 0.6.
      return a.album != b.album ? a.album < b.album : a.rowid < b.rowid;
    });
    for (const Track& track : tracks)
      if (track.duration) track.album->total_duration += *track.duration;
    // Moved out last: the map and the tracks still point into the vector up to this line.
    return std::move(*albums);
  });
}

// The UNION in the query drops repeated ids, so an album that the artist both owns and is credited
// on is joined once and its tracks are not counted twice. With `participation` false, ?3 turns off
// both track branches and only owned albums remain. IS NOT also marks an album with a NULL owner
// as participation, where <> would give NULL.
db::DbResult<std::vector<mapper::library::AlbumListView>> LibraryAlbumRepository::find_albums_by_artist_id(
    db::Executor ex, std::int64_t library_id, std::string_view artist_id, bool participation) {
  return db::Query(artist_albums_sql)
      .bind(library_id)
      .bind(artist_id)
      .bind(participation)
      .fetch_all<mapper::library::AlbumListView>(ex, mapper::library::album_list_view_from_row);
}

db::DbResult<mapper::library::AlbumDetailView> LibraryAlbumRepository::find_album_by_id(db::Executor ex,
                                                                                        std::string_view id) {
  return db::Query(album_detail_sql).bind(id).fetch_one<mapper::library::AlbumDetailView>(
      ex, mapper::library::album_detail_view_from_row);
}

// The inner join leaves out tracks that have no row in library_files, so there can be fewer paths
// than the album has tracks. An unknown album gives an empty list, not an error.
db::DbResult<std::vector<std::string>> LibraryAlbumRepository::track_paths(db::Executor ex,
                                                                         std::string_view album_id) {
  return db::Query(
             "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
             "WHERE t.library_album_id = ?")
      .bind(album_id)
      .fetch_all<std::string>(ex);
}

}  // namespace kal::repository::library
