/*
 * Writes the three track records as JSON objects, each replacing the value passed in. The whole
 * track row goes through two file-local helpers that settle when an optional number or date
 * becomes null; the two smaller records hold neither kind and assign their fields directly.
 */
#include "entity/library/library_track.hpp"

#include <cmath>

#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::entity::library {
namespace {

// Tests presence first, since dereferencing an empty optional is undefined. A rating of 4.5 comes
// back as 4.5 and a duration of 0.0 as 0.0, while NaN, infinity and an empty optional all give
// null.
nlohmann::ordered_json finite_or_null(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return *v;
  return nullptr;
}

// Returns a JSON value rather than a string, so that a missing date can be null instead of empty
// text.
nlohmann::ordered_json datetime_or_null(const std::optional<Timestamp>& t) {
  if (t) return platform::json::format_datetime(*t);
  return nullptr;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const LibraryTrack& t) {
  json = nlohmann::ordered_json::object();
  json["id"] = t.id;
  json["library_id"] = t.library_id;
  json["file_id"] = t.file_id;
  json["cache_id"] = t.cache_id;
  json["artist_id"] = t.artist_id;
  json["library_album_id"] = t.library_album_id;
  json["title"] = t.title;
  json["title_normalized"] = t.title_normalized;
  json["track_number"] = t.track_number;
  json["disc_number"] = t.disc_number;
  // The tags stay one JSON string holding JSON text: they are not parsed into a nested object, so
  // a reader of this output has to parse them a second time.
  json["tags"] = t.tags;
  json["duration"] = finite_or_null(t.duration);
  json["bitrate"] = t.bitrate;
  json["sample_rate"] = t.sample_rate;
  json["play_count"] = t.play_count;
  json["last_played_at"] = datetime_or_null(t.last_played_at);
  json["rating"] = finite_or_null(t.rating);
  json["favorite"] = t.favorite;
  json["created_at"] = platform::json::format_datetime(t.created_at);
  json["updated_at"] = platform::json::format_datetime(t.updated_at);
}

void to_json(nlohmann::ordered_json& json, const TrackLocation& l) {
  json = nlohmann::ordered_json::object();
  json["path"] = l.path;
  json["library_id"] = l.library_id;
  json["library_track_id"] = l.library_track_id;
  json["artist_id"] = l.artist_id;
  json["library_album_id"] = l.library_album_id;
}

void to_json(nlohmann::ordered_json& json, const TrackArtistTagRow& r) {
  json = nlohmann::ordered_json::object();
  json["id"] = r.id;
  json["library_id"] = r.library_id;
  json["artist_id"] = r.artist_id;
  json["artist"] = r.artist;
}

}  // namespace kal::entity::library
