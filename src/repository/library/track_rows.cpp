#include "repository/library/track_rows.hpp"

#include "platform/db/row.hpp"

namespace kal::repository::library {

namespace db = platform::db;
using namespace entity::library;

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

}  // namespace kal::repository::library
