/*
 * Reads an album from a result row into a record and writes such a record as JSON; the two halves
 * meet only in the struct, so a new field needs a line in each.
 */
#include "mapper/library/album_detail_view.hpp"

#include "platform/db/row.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::library {

namespace db = platform::db;

db::DbResult<AlbumDetailView> album_detail_view_from_row(const db::Row& row) {
  AlbumDetailView a;
  db::RowReader r(row);
  r("id", a.id);
  r("library_id", a.library_id);
  r("title", a.title);
  r("title_normalized", a.title_normalized);
  r("album_type", a.album_type);
  r("musicbrainz_id", a.musicbrainz_id);
  r("artist_id", a.artist_id);
  r("artist", a.artist);
  r("year", a.year);
  r("genre", a.genre);
  r("notes", a.notes);
  r("cover_url", a.cover_url);
  r("thumbnail_path", a.thumbnail_path);
  r("total_tracks", a.total_tracks);
  r("total_duration", a.total_duration);
  r("created_at", a.created_at);
  r("updated_at", a.updated_at);
  // One test after all the reads is enough, as the reader holds the error; until then `a` may be
  // partly filled, and on failure it is dropped.
  if (!r) return db::fail(r.error());
  return a;
}

void to_json(nlohmann::ordered_json& json, const AlbumDetailView& a) {
  // Starting from a new object drops whatever `json` held. An ordered_json keeps insertion order,
  // so the order of the lines below is the order of the keys written.
  json = nlohmann::ordered_json::object();
  json["id"] = a.id;
  json["library_id"] = a.library_id;
  json["title"] = a.title;
  json["title_normalized"] = a.title_normalized;
  json["album_type"] = a.album_type;
  json["musicbrainz_id"] = a.musicbrainz_id;
  json["artist_id"] = a.artist_id;
  json["artist"] = a.artist;
  json["year"] = a.year;
  json["genre"] = a.genre;
  json["notes"] = a.notes;
  json["cover_url"] = a.cover_url;
  json["thumbnail_path"] = a.thumbnail_path;
  json["total_tracks"] = a.total_tracks;
  json["total_duration"] = a.total_duration;
  json["created_at"] = platform::json::format_datetime(a.created_at);
  json["updated_at"] = platform::json::format_datetime(a.updated_at);
}

}  // namespace kal::mapper::library
