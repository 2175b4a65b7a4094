#include "mapper/library/album_list_view.hpp"

#include "platform/db/row.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::library {

namespace db = platform::db;

db::DbResult<AlbumListView> album_list_view_from_row(const db::Row& row) {
  AlbumListView a;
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
  r("cover_url", a.cover_url);
  r("total_tracks", a.total_tracks);
  r("total_duration", a.total_duration);
  r("notes", a.notes);
  r.if_present("participation", a.participation);
  r.if_present("max_bits", a.max_bits);
  r.if_present("max_sample_rate", a.max_sample_rate);
  r("created_at", a.created_at);
  r("updated_at", a.updated_at);
  if (!r) return db::fail(r.error());
  return a;
}

void to_json(nlohmann::ordered_json& json, const AlbumListView& a) {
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
  json["cover_url"] = a.cover_url;
  json["total_tracks"] = a.total_tracks;
  json["total_duration"] = a.total_duration;
  json["notes"] = a.notes;
  json["participation"] = a.participation;
  json["max_bits"] = a.max_bits;
  json["max_sample_rate"] = a.max_sample_rate;
  json["created_at"] = platform::json::format_datetime(a.created_at);
  json["updated_at"] = platform::json::format_datetime(a.updated_at);
}

}  // namespace kal::mapper::library
