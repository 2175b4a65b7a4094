/*
 * Writes the full record of one track as a flat JSON object whose keys match the field names. Two
 * local helpers handle the optional values that need more than a plain copy: floating-point
 * numbers and date-times. Every key is written whether or not its value is present, so readers can
 * rely on a fixed set of keys.
 */
#include "mapper/library/track_detail_view.hpp"

#include <cmath>

#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::library {
namespace {

// Returns a JSON value because the result is either a number or null; an absent value, NaN and
// infinity all end as null.
nlohmann::ordered_json finite_or_null(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return *v;
  return nullptr;
}

// Formats only a present time, so a track that was never played shows null and not a made-up date.
nlohmann::ordered_json datetime_or_null(const std::optional<TrackDetailView::Timestamp>& t) {
  if (t) return platform::json::format_datetime(*t);
  return nullptr;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const TrackDetailView& v) {
  // Replaces whatever json held; keys then appear in the order they are first assigned below.
  json = nlohmann::ordered_json::object();
  json["id"] = v.id;
  json["library_id"] = v.library_id;
  json["path"] = v.path;
  json["filename"] = v.filename;
  json["extension"] = v.extension;
  json["size"] = v.size;
  json["status"] = v.status;
  json["is_available"] = v.is_available;
  json["error_message"] = v.error_message;
  json["title"] = v.title;
  json["title_normalized"] = v.title_normalized;
  json["artist"] = v.artist;
  json["library_artist_id"] = v.library_artist_id;
  json["album"] = v.album;
  json["album_id"] = v.album_id;
  json["album_artist"] = v.album_artist;
  json["year"] = v.year;
  json["genre"] = v.genre;
  json["track_number"] = v.track_number;
  json["disc_number"] = v.disc_number;
  json["duration"] = finite_or_null(v.duration);
  json["bitrate"] = v.bitrate;
  json["bits_per_sample"] = v.bits_per_sample;
  json["sample_rate"] = v.sample_rate;
  json["channels"] = v.channels;
  json["audio_format"] = v.audio_format;
  json["mime_type"] = v.mime_type;
  json["file_size"] = v.file_size;
  json["cover_url"] = v.cover_url;
  json["thumbnail_path"] = v.thumbnail_path;
  json["extra_tags"] = v.extra_tags;
  json["last_scanned_at"] = datetime_or_null(v.last_scanned_at);
  json["play_count"] = v.play_count;
  json["last_played_at"] = datetime_or_null(v.last_played_at);
  json["rating"] = finite_or_null(v.rating);
  json["favorite"] = v.favorite;
  // These two are formatted directly, having no absent case to turn into null.
  json["created_at"] = platform::json::format_datetime(v.created_at);
  json["updated_at"] = platform::json::format_datetime(v.updated_at);
}

}  // namespace kal::mapper::library
