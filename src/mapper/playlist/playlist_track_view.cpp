#include "mapper/playlist/playlist_track_view.hpp"

#include <cmath>

#include "platform/db/row.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::playlist {

namespace db = platform::db;

namespace {

// A duration that is not finite has no JSON number: null.
nlohmann::ordered_json seconds(const std::optional<double>& value) {
  if (value && std::isfinite(*value)) return *value;
  return nullptr;
}

}  // namespace

db::DbResult<PlaylistTrackView> playlist_track_view_from_row(const db::Row& row) {
  PlaylistTrackView v;
  db::RowReader r(row);
  r("playlist_item_id", v.playlist_item_id)("playlist_id", v.playlist_id)("sort_index", v.sort_index)(
      "library_track_id", v.library_track_id)("title", v.title)("duration", v.duration)(
      "play_count", v.play_count)("track_number", v.track_number)("disc_number", v.disc_number)(
      "album_id", v.album_id)("album_title", v.album_title)("artist_id", v.artist_id)(
      "artist_name", v.artist_name)("path", v.path)("thumbnail_path", v.thumbnail_path);
  if (!r) return db::fail(r.error());
  return v;
}

void to_json(nlohmann::ordered_json& json, const PlaylistTrackView& v) {
  json = nlohmann::ordered_json::object();
  json["playlist_item_id"] = v.playlist_item_id;
  json["playlist_id"] = v.playlist_id;
  json["sort_index"] = v.sort_index;
  json["library_track_id"] = v.library_track_id;
  json["title"] = v.title;
  json["duration"] = seconds(v.duration);
  json["play_count"] = v.play_count;
  json["track_number"] = v.track_number;
  json["disc_number"] = v.disc_number;
  json["album_id"] = v.album_id;
  json["album_title"] = v.album_title;
  json["artist_id"] = v.artist_id;
  json["artist_name"] = v.artist_name;
  json["path"] = v.path;
  json["thumbnail_path"] = v.thumbnail_path;
}

db::DbResult<TrackLikedView> track_liked_view_from_row(const db::Row& row) {
  TrackLikedView v;
  db::RowReader r(row);
  r("id", v.id)("liked_at", v.liked_at)("path", v.path)("library_cache_id", v.library_cache_id)(
      "title", v.title)("artist", v.artist)("album", v.album)("duration", v.duration)(
      "thumbnail_path", v.thumbnail_path)("bits_per_sample", v.bits_per_sample)(
      "audio_format", v.audio_format)("mime_type", v.mime_type);
  if (!r) return db::fail(r.error());
  return v;
}

void to_json(nlohmann::ordered_json& json, const TrackLikedView& v) {
  json = nlohmann::ordered_json::object();
  json["id"] = v.id;
  json["liked_at"] = platform::json::format_datetime(v.liked_at);
  json["path"] = v.path;
  json["library_cache_id"] = v.library_cache_id;
  json["title"] = v.title;
  json["artist"] = v.artist;
  json["album"] = v.album;
  json["duration"] = seconds(v.duration);
  json["thumbnail_path"] = v.thumbnail_path;
  json["bits_per_sample"] = v.bits_per_sample;
  json["audio_format"] = v.audio_format;
  json["mime_type"] = v.mime_type;
}

}  // namespace kal::mapper::playlist
