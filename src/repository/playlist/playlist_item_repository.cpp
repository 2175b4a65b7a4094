/*
 * Runs the SQL for a playlist's items: adding, reading and deleting them, listing their tracks in
 * three shapes for different callers, and looking up a library track by file or its source by id.
 * The methods share only constant SQL text and row readers, so nothing is kept between calls. An
 * insert stores the sort index it is given, so appending means calling next_sort_index first and
 * passing its result on. None of these statements writes the count and duration stored on the
 * playlists row.
 */
#include "repository/playlist/playlist_item_repository.hpp"

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/library/track_rows.hpp"
#include "repository/playlist/track_ref_row.hpp"

namespace kal::repository::playlist {

namespace db = platform::db;
using entity::playlist::PlaylistItem;
using mapper::playlist::PlaylistTrackView;

namespace {

// Shared by the insert's RETURNING list and find_item, because both rows go through item_from_row,
// which looks up these names. Change the list and that reader together.
constexpr std::string_view item_columns = "id, playlist_id, library_track_id, sort_index, created_at";

// The inner join drops an item whose track is gone, while the left joins keep a track that lacks a
// file, cache entry, album or artist and give NULL there. The aliases keep apart the several id
// and title columns. Items with equal sort_index fall back to pi.id, so the order stays stable.
constexpr std::string_view tracks_sql =
    "SELECT pi.id AS playlist_item_id, pi.playlist_id, pi.sort_index, lt.id AS library_track_id, lt.title, "
    "lt.duration, lt.play_count, lt.track_number, lt.disc_number, la.id AS album_id, la.title AS "
    "album_title, "
    "a.id AS artist_id, a.name AS artist_name, lf.path, lc.thumbnail_path "
    "FROM playlist_items pi INNER JOIN library_tracks lt ON lt.id = pi.library_track_id "
    "LEFT JOIN library_files lf ON lf.id = lt.file_id LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
    "LEFT JOIN library_albums la ON la.id = lt.library_album_id LEFT JOIN artists a ON a.id = lt.artist_id "
    "WHERE pi.playlist_id = ? ORDER BY pi.sort_index ASC, pi.id ASC";

// The reader is tested once after the whole chain, so a failure in one column gives an error and
// not a half-filled item.
db::DbResult<PlaylistItem> item_from_row(const db::Row& row) {
  PlaylistItem item;
  db::RowReader r(row);
  r("id", item.id)("playlist_id", item.playlist_id)("library_track_id", item.library_track_id)(
      "sort_index", item.sort_index)("created_at", item.created_at);
  if (!r) return db::fail(r.error());
  return item;
}

}  // namespace

// RETURNING hands back the id and created_at that the database filled in, which saves a second
// read.
db::DbResult<PlaylistItem> PlaylistItemRepository::insert_playlist_item(db::Executor ex,
                                                                        std::int64_t playlist_id,
                                                                        std::string_view library_track_id,
                                                                        std::int64_t sort_index) {
  static const std::string sql =
      "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (?, ?, ?) RETURNING " +
      std::string(item_columns);
  return db::Query(sql)
      .bind(playlist_id)
      .bind(library_track_id)
      .bind(sort_index)
      .fetch_one<PlaylistItem>(ex, item_from_row);
}

db::DbResult<std::vector<PlaylistTrackView>> PlaylistItemRepository::find_all_tracks_by_playlist_id(
    db::Executor ex, std::int64_t playlist_id) {
  return db::Query(tracks_sql)
      .bind(playlist_id)
      .fetch_all<PlaylistTrackView>(ex, mapper::playlist::playlist_track_view_from_row);
}

// The join is appended to the library's shared select and from texts and relies on the alias lt
// naming library_tracks there. The columns come from that shared select, so they must stay in step
// with TrackListViewReader.
db::DbResult<std::vector<mapper::library::TrackListView>> PlaylistItemRepository::find_track_views(
    db::Executor ex, std::int64_t playlist_id) {
  static const std::string sql = std::string(library::TRACK_VIEW_SELECT) + "\n" +
                                 std::string(library::TRACK_VIEW_FROM) +
                                 "\nINNER JOIN playlist_items pi ON pi.library_track_id = lt.id"
                                 "\nWHERE pi.playlist_id = ?\nORDER BY pi.sort_index ASC, pi.id ASC";
  return db::Query(sql)
      .bind(playlist_id)
      .fetch_all<mapper::library::TrackListView>(ex, library::TrackListViewReader{});
}

db::DbResult<std::optional<PlaylistItem>> PlaylistItemRepository::find_item(db::Executor ex,
                                                                            std::int64_t item_id) {
  static const std::string sql = "SELECT " + std::string(item_columns) + " FROM playlist_items WHERE id = ?";
  return db::Query(sql).bind(item_id).fetch_optional<PlaylistItem>(ex, item_from_row);
}

// The items that remain keep their sort_index, so gaps are normal: deleting index 1 from 0, 1, 2
// leaves 0 and 2, and next_sort_index then gives 3.
db::DbResult<void> PlaylistItemRepository::delete_item(db::Executor ex, std::int64_t item_id) {
  return db::Query("DELETE FROM playlist_items WHERE id = ?").bind(item_id).run(ex);
}

db::DbResult<std::int64_t> PlaylistItemRepository::next_sort_index(db::Executor ex,
                                                                   std::int64_t playlist_id) {
  // MAX over no rows is NULL, which COALESCE turns into -1 and the addition into 0. An aggregate
  // without GROUP BY gives one row even then, which is why fetch_one fits.
  return db::Query("SELECT COALESCE(MAX(sort_index), -1) + 1 FROM playlist_items WHERE playlist_id = ?")
      .bind(playlist_id)
      .fetch_one<std::int64_t>(ex);
}

db::DbResult<std::optional<entity::library::LibraryTrack>> PlaylistItemRepository::find_track_by_file_id(
    db::Executor ex, std::string_view file_id) {
  return db::Query("SELECT * FROM library_tracks WHERE file_id = ? LIMIT 1")
      .bind(file_id)
      .fetch_optional<entity::library::LibraryTrack>(ex, library::library_track_from_row);
}

// An empty result and 0 mean different things: 0 is a track whose library has no server, empty is
// no matching row.
db::DbResult<std::optional<std::int64_t>> PlaylistItemRepository::track_source(db::Executor ex,
                                                                               std::string_view track_id) {
  return db::Query(
             "SELECT COALESCE(l.server_id, 0) FROM library_tracks lt JOIN library l ON l.id = lt.library_id "
             "WHERE lt.id = ?")
      .bind(track_id)
      .fetch_optional<std::int64_t>(ex);
}

// track_ref_from_row decodes by position, so the five selected columns must keep this order. The
// inner join on library_files leaves out tracks without a file, which
// find_all_tracks_by_playlist_id keeps with a NULL path.
db::DbResult<std::vector<entity::playlist::ExportTrackRef>> PlaylistItemRepository::track_refs(
    db::Executor ex, std::int64_t playlist_id) {
  static constexpr std::string_view sql =
      "SELECT lf.path, lt.title, a.name, la.title, COALESCE(lt.duration, lc.duration)\n"
      "FROM playlist_items pi\n"
      "JOIN library_tracks lt ON lt.id = pi.library_track_id\n"
      "JOIN library_files lf ON lf.id = lt.file_id\n"
      "LEFT JOIN library_cache lc ON lc.id = lt.cache_id\n"
      "LEFT JOIN library_albums la ON la.id = lt.library_album_id\n"
      "LEFT JOIN artists a ON a.id = lt.artist_id\n"
      "WHERE pi.playlist_id = ?\n"
      "ORDER BY pi.sort_index, pi.id";
  return db::Query(sql).bind(playlist_id).fetch_all<entity::playlist::ExportTrackRef>(ex, track_ref_from_row);
}

}  // namespace kal::repository::playlist
