/*
 * Turns the catalogue choice from JSON into a Source and the catalogue records into JSON objects,
 * and holds two small conversions for dates and lengths. The writers replace whatever the target
 * held, and since the JSON type keeps insertion order, the order of the assignments is the order
 * of the output. An album's tracks are written through the AlbumTrack writer.
 */
#include "core/metadata_source/model.hpp"

#include <array>
#include <utility>

#include "platform/json/errors.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"

namespace kal::core::metadata_source {

namespace json = platform::json;

namespace {

// The names accepted by both the plain and the object form.
constexpr std::array<std::pair<std::string_view, Source>, 2> sources{
    {{"deezer", Source::deezer}, {"musicbrainz", Source::musicbrainz}}};

}  // namespace

Result<Source> read_json(const Json& value, std::type_identity<Source>) {
  if (!value.is_object()) return json::read_variant(value, sources);
  // The object form of a unit variant: {"deezer": null}.
  if (value.size() != 1) return fail(json::invalid_length(value.size(), "a map with a single key"));
  // The size check above guarantees one member, so begin() can be dereferenced. Its key is wrapped
  // as a JSON string to pass through the same name lookup as the plain form.
  const auto it = value.begin();
  auto source = json::read_variant(Json(it.key()), sources);
  if (!source) return source;
  // The name is checked first, so an unknown key with a non-null value reports the key.
  if (!it.value().is_null()) return fail(json::invalid_type(it.value(), "unit variant"));
  return source;
}

void to_json(Json& json, const AlbumHit& hit) {
  json = Json::object();
  json["id"] = hit.id;
  json["title"] = hit.title;
  json["artist"] = hit.artist;
  json["cover"] = hit.cover;
  json["track_count"] = hit.track_count;
  json["detail"] = hit.detail;
}

void to_json(Json& json, const TrackHit& hit) {
  json = Json::object();
  json["id"] = hit.id;
  json["title"] = hit.title;
  json["artist"] = hit.artist;
  json["album"] = hit.album;
  json["cover"] = hit.cover;
  json["duration"] = hit.duration;
}

void to_json(Json& json, const AlbumTrack& track) {
  json = Json::object();
  json["key"] = track.key;
  json["position"] = track.position;
  json["disc"] = track.disc;
  json["title"] = track.title;
  json["artist"] = track.artist;
  json["duration"] = track.duration;
  json["composer"] = track.composer;
  json["id"] = track.id;
}

void to_json(Json& json, const AlbumDetail& album) {
  json = Json::object();
  json["id"] = album.id;
  json["title"] = album.title;
  json["artist"] = album.artist;
  json["year"] = album.year;
  json["genre"] = album.genre;
  json["cover"] = album.cover;
  json["tracks"] = album.tracks;
}

void to_json(Json& json, const TrackValues& values) {
  json = Json::object();
  json["title"] = values.title;
  json["artist"] = values.artist;
  json["album"] = values.album;
  json["album_artist"] = values.album_artist;
  json["year"] = values.year;
  json["genre"] = values.genre;
  json["track_number"] = values.track_number;
  json["total_tracks"] = values.total_tracks;
  json["disc_number"] = values.disc_number;
  json["composer"] = values.composer;
  json["cover"] = values.cover;
}

std::optional<std::string> release_year(std::string_view date) {
  if (date.size() < 4) return std::nullopt;
  // Keeps the cut from splitting a UTF-8 character: a fifth byte of the form 10xxxxxx continues
  // the fourth. "2004-05-12" gives "2004"; the four bytes are not checked to be digits.
  if (date.size() > 4 && (static_cast<unsigned char>(date[4]) & 0xc0) == 0x80) return std::nullopt;
  return std::string(date.substr(0, 4));
}

std::uint32_t rounded_seconds(std::uint64_t milliseconds) noexcept {
  // 215499 ms gives 215 and 215500 ms gives 216. Rounding on the remainder avoids adding 500 to
  // the input, which could overflow near the 64-bit limit.
  return static_cast<std::uint32_t>(milliseconds / 1000 + (milliseconds % 1000 >= 500 ? 1 : 0));
}

}  // namespace kal::core::metadata_source
