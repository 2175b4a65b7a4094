/*
 * Turns result rows into track, album and folder records, and runs the two album statements whose
 * rows are read here. Most readers look up each column by name on every row, so a statement may
 * order its columns freely but must use the exact names. TrackListViewReader is the exception: it
 * resolves the names once, then decodes by position, which ties it to one statement's column
 * layout. A failed read yields the error in place of a half-filled record.
 */
#include "repository/library/track_rows.hpp"

#include <string_view>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "repository/library/search_support.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using namespace entity::library;
using mapper::library::TrackDetailView;
using mapper::library::TrackListView;
using mapper::library::track_list_view_fields;

// The reads are chained on one RowReader and checked once at the end; t is returned only when that
// check passes, so the check must stay after the last column.
db::DbResult<LibraryTrack> library_track_from_row(const db::Row& row) {
  LibraryTrack t;
  db::RowReader r(row);
  r("id", t.id)("library_id", t.library_id)("file_id", t.file_id)("cache_id", t.cache_id)("artist_id", t.artist_id)(
      "library_album_id", t.library_album_id)("title", t.title)("title_normalized", t.title_normalized)(
      "track_number", t.track_number)("disc_number", t.disc_number)("tags", t.tags)("duration", t.duration)(
      "bitrate", t.bitrate)("sample_rate", t.sample_rate)("play_count", t.play_count)(
      "last_played_at", t.last_played_at)("rating", t.rating)("favorite", t.favorite)("created_at", t.created_at)(
      "updated_at", t.updated_at);
  if (!r) return db::fail(r.error());
  return t;
}

db::DbResult<TrackLocation> track_location_from_row(const db::Row& row) {
  TrackLocation l;
  db::RowReader r(row);
  r("path", l.path)("library_id", l.library_id)("library_track_id", l.library_track_id)("artist_id", l.artist_id)(
      "library_album_id", l.library_album_id);
  if (!r) return db::fail(r.error());
  return l;
}

db::DbResult<TrackArtistTagRow> track_artist_tag_row_from_row(const db::Row& row) {
  TrackArtistTagRow t;
  db::RowReader r(row);
  r("id", t.id)("library_id", t.library_id)("artist_id", t.artist_id)("artist", t.artist);
  if (!r) return db::fail(r.error());
  return t;
}

// Fills v in two stages: the first call maps each name in track_list_view_fields to its position
// in the row, later calls go straight to decoding. Reusing the reader for a statement with another
// column order would decode the wrong columns, because the names are not looked up again. On error
// v may be partly filled, so its content must not be used.
db::DbResult<void> TrackListViewReader::read(const db::Row& row, TrackListView& v) {
  if (!resolved_) {
    for (std::size_t i = 0; i < track_list_view_fields.size(); ++i) {
      const auto at = row.find(track_list_view_fields[i]);
      if (!at) return db::fail(db::Row::missing_column(track_list_view_fields[i]));
      columns_[i] = *at;
    }
    // Set only after every name was found: if a column is missing, the next call starts the lookup
    // again instead of decoding with incomplete positions.
    resolved_ = true;
  }
  db::DbResult<void> status;
  std::size_t i = 0;
  // Once a decode has failed the remaining ones are skipped, so status keeps the first error; i
  // still advances with each call.
  auto field = [&](auto& out) {
    if (status) status = db::decode(row, columns_[i], out);
    ++i;
  };
  // These calls must follow the order of track_list_view_fields and match it in number, since the
  // n-th call uses the n-th resolved position. Swapping two lines would put one column's value in
  // the other's member, without a missing-column error. A new field needs its name and its call at
  // the same place in both lists.
  field(v.id);
  field(v.path);
  field(v.filename);
  field(v.extension);
  field(v.size);
  field(v.status);
  field(v.is_available);
  field(v.error_message);
  field(v.title);
  field(v.title_normalized);
  field(v.artist_id);
  field(v.library_artist_id);
  field(v.album_id);
  field(v.artist);
  field(v.album);
  field(v.album_artist);
  field(v.year);
  field(v.genre);
  field(v.track_number);
  field(v.disc_number);
  field(v.duration);
  field(v.bitrate);
  field(v.bits_per_sample);
  field(v.sample_rate);
  field(v.channels);
  field(v.audio_format);
  field(v.mime_type);
  field(v.file_size);
  field(v.extra_tags);
  field(v.tags);
  field(v.thumbnail_path);
  field(v.last_scanned_at);
  field(v.play_count);
  field(v.last_played_at);
  field(v.rating);
  field(v.favorite);
  field(v.created_at);
  field(v.updated_at);
  return status;
}

db::DbResult<TrackListView> TrackListViewReader::operator()(const db::Row& row) {
  TrackListView v;
  if (auto r = read(row, v); !r) return db::fail(std::move(r.error()));
  return v;
}

// Uses a fresh reader, so all the names are looked up again for this one row; to read many rows of
// one statement, keep a single TrackListViewReader.
db::DbResult<TrackListView> track_list_view_from_row(const db::Row& row) {
  return TrackListViewReader{}(row);
}

// Unlike the list view, this one carries library_id and cover_url but neither artist_id nor tags,
// so a statement written for one does not satisfy the other.
db::DbResult<TrackDetailView> track_detail_view_from_row(const db::Row& row) {
  TrackDetailView v;
  db::RowReader r(row);
  r("id", v.id)("library_id", v.library_id)("path", v.path)("filename", v.filename)("extension", v.extension)(
      "size", v.size)("status", v.status)("is_available", v.is_available)("error_message", v.error_message)(
      "title", v.title)("title_normalized", v.title_normalized)("artist", v.artist)(
      "library_artist_id", v.library_artist_id)("album", v.album)("album_id", v.album_id)(
      "album_artist", v.album_artist)("year", v.year)("genre", v.genre)("track_number", v.track_number)(
      "disc_number", v.disc_number)("duration", v.duration)("bitrate", v.bitrate)(
      "bits_per_sample", v.bits_per_sample)("sample_rate", v.sample_rate)("channels", v.channels)(
      "audio_format", v.audio_format)("mime_type", v.mime_type)("file_size", v.file_size)("cover_url", v.cover_url)(
      "thumbnail_path", v.thumbnail_path)("extra_tags", v.extra_tags)("last_scanned_at", v.last_scanned_at)(
      "play_count", v.play_count)("last_played_at", v.last_played_at)("rating", v.rating)("favorite", v.favorite)(
      "created_at", v.created_at)("updated_at", v.updated_at);
  if (!r) return db::fail(r.error());
  return v;
}

db::DbResult<FicheChemin> fiche_chemin_from_row(const db::Row& row) {
  FicheChemin f;
  db::RowReader r(row);
  r("path", f.path)("track_id", f.track_id)("title", f.title)("artist", f.artist)("duration", f.duration)(
      "thumbnail_path", f.thumbnail_path);
  if (!r) return db::fail(r.error());
  return f;
}

db::DbResult<FolderTrackRow> folder_track_row_from_row(const db::Row& row) {
  FolderTrackRow f;
  db::RowReader r(row);
  r("path", f.path)("album_id", f.album_id)("cover", f.cover)("audio_format", f.audio_format)(
      "bits_per_sample", f.bits_per_sample)("sample_rate", f.sample_rate);
  if (!r) return db::fail(r.error());
  return f;
}

// The names are the aliases given in album_merge_sql; renaming one there without changing it here
// fails only when a row is read.
db::DbResult<AlbumMergeRow> album_merge_row_from_row(const db::Row& row) {
  AlbumMergeRow a;
  db::RowReader r(row);
  r("album_id", a.album_id)("library_id", a.library_id)("title_normalized", a.title_normalized)(
      "artist_id", a.artist_id)("cover_url", a.cover_url)("path", a.path)("track_artist", a.track_artist)(
      "tag_album", a.tag_album);
  if (!r) return db::fail(r.error());
  return a;
}

db::DbResult<RemoteAlbumRow> remote_album_row_from_row(const db::Row& row) {
  RemoteAlbumRow a;
  db::RowReader r(row);
  r("album_id", a.album_id)("title_normalized", a.title_normalized)("year", a.year)("cover_url", a.cover_url)(
      "disc", a.disc)("track", a.track)("tag_album", a.tag_album);
  if (!r) return db::fail(r.error());
  return a;
}

namespace {

// The joins are all LEFT so that an album without tracks still gives one row, with path,
// track_artist and tag_album NULL. An album with three tracks gives three rows that repeat the
// album's columns. There is no ORDER BY, so code that groups by album_id cannot count on an
// album's rows being adjacent.
constexpr std::string_view album_merge_sql =
    "SELECT b.id AS album_id, b.library_id AS library_id, b.title_normalized AS title_normalized, "
    "b.artist_id AS artist_id, b.cover_url AS cover_url, f.path AS path, t.artist_id AS track_artist, "
    "lc.album_artist AS tag_album FROM library_albums b LEFT JOIN library_tracks t ON t.library_album_id = b.id "
    "LEFT JOIN library_files f ON f.id = t.file_id LEFT JOIN library_cache lc ON lc.id = t.cache_id "
    "WHERE b.album_dir IS NULL";

// The inner join on library_tracks leaves out albums without tracks, while a track without cache
// entry stays, with a NULL tag_album. The concatenation is done before LIKE, so the pattern is the
// bound prefix followed by the one wildcard. A NULL album_dir never matches, so no album appears
// in both this statement and the one above.
constexpr std::string_view remote_album_sql =
    "SELECT b.id AS album_id, b.title_normalized, b.year, b.cover_url, t.disc_number AS disc, "
    "t.track_number AS track, lc.album_artist AS tag_album FROM library_albums b "
    "JOIN library_tracks t ON t.library_album_id = b.id LEFT JOIN library_cache lc ON lc.id = t.cache_id "
    "WHERE b.library_id = ? AND b.album_dir LIKE ? || '%' ESCAPE '\\'";

}  // namespace

db::DbResult<std::vector<AlbumMergeRow>> find_album_merge_rows(db::Executor ex) {
  return db::Query(album_merge_sql).fetch_all<AlbumMergeRow>(ex, album_merge_row_from_row);
}

db::DbResult<std::vector<RemoteAlbumRow>> find_remote_album_rows(db::Executor ex, std::int64_t library_id,
                                                                 std::string_view prefix) {
  return db::Query(remote_album_sql)
      .bind(library_id)
      .bind(like_escaped(prefix))
      .fetch_all<RemoteAlbumRow>(ex, remote_album_row_from_row);
}

}  // namespace kal::repository::library
