/*
 * Turns file cache entries into JSON and reads the values of an entry to be written back out of
 * JSON. Writing fills the caller's value in place, while reading returns a Result holding either
 * the whole record or the reader's failure. The two shapes differ by two keys: the reader asks for
 * neither id nor last_scanned_at.
 */
#include "entity/library/library_cache.hpp"

#include <cmath>

#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/record.hpp"

namespace kal::entity::library {

void to_json(nlohmann::ordered_json& json, const LibraryCache& c) {
  // A fresh object drops whatever the caller's value held. ordered_json keeps insertion order, so
  // moving an assignment below moves its key in the output.
  json = nlohmann::ordered_json::object();
  json["id"] = c.id;
  json["path"] = c.path;
  json["title"] = c.title;
  json["artist"] = c.artist;
  json["album"] = c.album;
  json["album_artist"] = c.album_artist;
  json["year"] = c.year;
  json["genre"] = c.genre;
  json["track_number"] = c.track_number;
  json["disc_number"] = c.disc_number;
  // JSON has no number for NaN or infinity, so they become null like an absent duration; 0.0 is
  // finite and stays a number.
  if (c.duration && std::isfinite(*c.duration))
    json["duration"] = *c.duration;
  else
    json["duration"] = nullptr;
  json["bitrate"] = c.bitrate;
  json["bits_per_sample"] = c.bits_per_sample;
  json["sample_rate"] = c.sample_rate;
  json["channels"] = c.channels;
  json["audio_format"] = c.audio_format;
  json["mime_type"] = c.mime_type;
  json["file_size"] = c.file_size;
  json["extra_tags"] = c.extra_tags;
  json["thumbnail_path"] = c.thumbnail_path;
  if (c.last_scanned_at)
    json["last_scanned_at"] = platform::json::format_datetime(*c.last_scanned_at);
  else
    json["last_scanned_at"] = nullptr;
}

// The unnamed type_identity argument carries no data; it selects this overload, because C++ cannot
// overload on the return type alone.
Result<LibraryCacheCreate> read_json(const nlohmann::ordered_json& json, std::type_identity<LibraryCacheCreate>) {
  LibraryCacheCreate p;
  platform::json::RecordReader r(json, "struct LibraryCacheCreate");
  r.field("path", p.path)
      .field("title", p.title)
      .field("artist", p.artist)
      .field("album", p.album)
      .field("album_artist", p.album_artist)
      .field("year", p.year)
      .field("genre", p.genre)
      .field("track_number", p.track_number)
      .field("disc_number", p.disc_number)
      .field("duration", p.duration)
      .field("bitrate", p.bitrate)
      .field("bits_per_sample", p.bits_per_sample)
      .field("sample_rate", p.sample_rate)
      .field("channels", p.channels)
      .field("audio_format", p.audio_format)
      .field("mime_type", p.mime_type)
      .field("file_size", p.file_size)
      .field("extra_tags", p.extra_tags)
      .field("thumbnail_path", p.thumbnail_path);
  // The chained field calls hand back no error here; a failure surfaces from finish, in place of
  // the record.
  return r.finish(std::move(p));
}

}  // namespace kal::entity::library
