/*
 * Each record becomes a JSON object, nested from file to tags to pictures: assigning f.tags runs
 * the AudioTags overload, which runs the AttachedImage one for each picture. The JSON library
 * finds these functions by argument-dependent lookup, so they must stay in the namespace of the
 * records. The to_json_text functions build the whole value first, then print it through dump.
 */
#include "entity/audio/audio_json.hpp"

#include <cmath>

#include "entity/audio/audio_json_text.hpp"

namespace kal::entity::audio {
using platform::json::Json;

namespace {

// JSON has no form for NaN or infinity. Turning them into null here makes the value itself null,
// not just its printed text.
Json float_value(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

Json float_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  return value;  // shortest form at 32-bit width
}

std::string dump(const Json& value) {
  // An indent of -1 prints everything on one line, and `false` leaves non-ASCII characters
  // unescaped. The default error handler would throw on invalid UTF-8, which tags read from files
  // may well contain.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void to_json(Json& out, const AttachedImage& image) {
  out = Json::object();
  // Both branches are wrapped in Json because the conditional operator needs one common type.
  out["image_type"] = image.image_type ? Json(image_type_name(*image.image_type)) : Json(nullptr);
  out["mime_type"] = image.mime_type;
  out["description"] = image.description;
  out["image_src"] = image.image_src;
}

void to_json(Json& out, const AudioTags& t) {
  out = Json::object();
  out["id3_version"] = t.id3_version;
  out["title"] = t.title;
  out["artist"] = t.artist;
  out["album"] = t.album;
  out["year"] = t.year;
  out["comment"] = t.comment;
  out["track_number"] = t.track_number;
  out["genre"] = t.genre;
  // Null therefore has two causes: no rating, or one that is not finite.
  out["rating"] = t.rating ? float_value(*t.rating) : Json(nullptr);
  out["album_artist"] = t.album_artist;
  out["composer"] = t.composer;
  out["original_artist"] = t.original_artist;
  out["part_of_set"] = t.part_of_set;
  out["publisher"] = t.publisher;
  out["encoded_by"] = t.encoded_by;
  out["encoding_settings"] = t.encoding_settings;
  out["bpm"] = t.bpm;
  out["duration"] = t.duration;
  out["language"] = t.language;
  out["media_type"] = t.media_type;
  out["file_type"] = t.file_type;
  out["copyright"] = t.copyright;
  out["internet_radio_station_name"] = t.internet_radio_station_name;
  out["internet_radio_station_owner"] = t.internet_radio_station_owner;
  out["conductor"] = t.conductor;
  out["lyricist"] = t.lyricist;
  out["remix_artist"] = t.remix_artist;
  out["arranged_by"] = t.arranged_by;
  out["interpreted_by"] = t.interpreted_by;
  out["mood"] = t.mood;
  out["isrc"] = t.isrc;
  out["disc_number"] = t.disc_number;
  out["total_discs"] = t.total_discs;
  out["compilation"] = t.compilation;
  out["subtitle"] = t.subtitle;
  out["key"] = t.key;
  out["total_tracks"] = t.total_tracks;
  out["lyrics"] = t.lyrics;
  out["unsynchronised_lyrics"] = t.unsynchronised_lyrics;
  out["official_audio_source_url"] = t.official_audio_source_url;
  out["official_audio_file_url"] = t.official_audio_file_url;
  out["official_artist_url"] = t.official_artist_url;
  out["payment_url"] = t.payment_url;
  out["publisher_url"] = t.publisher_url;
  // Pairs in an array rather than an object, since an object would keep one value for a repeated
  // name: ("X", "a") and ("X", "b") give [["X","a"],["X","b"]]. Starting from Json::array() makes
  // an empty list print as [] and not null.
  Json custom = Json::array();
  for (const auto& [name, value] : t.custom_tags) custom.push_back(Json::array({name, value}));
  out["custom_tags"] = std::move(custom);
  Json images = Json::array();
  for (const auto& image : t.attached_images) images.push_back(image);
  out["attached_images"] = std::move(images);
}

void to_json(Json& out, const AudioFile& f) {
  out = Json::object();
  out["path"] = f.path;
  out["audio_format"] = audio_format_name(f.audio_format);
  out["file_size"] = f.file_size;
  // Only a non-finite duration becomes null; an unset one is 0 and is written as a number.
  out["duration"] = float_value(f.duration);
  out["bits_per_sample"] = f.bits_per_sample;
  out["bitrate"] = f.bitrate;
  out["sample_rate"] = f.sample_rate;
  out["channels"] = f.channels;
  out["track_id"] = f.track_id;
  out["tags"] = f.tags;
}

std::string to_json_text(const AttachedImage& image) { return dump(Json(image)); }
std::string to_json_text(const AudioTags& tags) { return dump(Json(tags)); }
std::string to_json_text(const AudioFile& file) { return dump(Json(file)); }

}  // namespace kal::entity::audio
