#pragma once
// One library track in full, as get_track answers it and the DLNA provider
// reads it.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "entity/library/library_track.hpp"

namespace kal::mapper::library {

// Field names are the column aliases of its statement and the JSON keys, in
// this order.
struct TrackDetailView {
  using Timestamp = entity::library::Timestamp;

  std::string id;
  std::int64_t library_id = 0;
  std::string path;
  std::string filename;
  std::string extension;
  std::int64_t size = 0;
  std::string status;
  bool is_available = false;
  std::optional<std::string> error_message;
  std::string title;
  std::string title_normalized;
  std::optional<std::string> artist;             // the main artist's name
  std::optional<std::string> library_artist_id;  // its library_artists row in the track's library
  std::optional<std::string> album;
  std::optional<std::string> album_id;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::int32_t> track_number;
  std::int32_t disc_number = 0;
  std::optional<double> duration;  // seconds
  std::optional<std::int32_t> bitrate;
  std::optional<std::int32_t> bits_per_sample;
  std::optional<std::int32_t> sample_rate;
  std::optional<std::int32_t> channels;
  std::optional<std::string> audio_format;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> cover_url;  // the album's cover
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> extra_tags;
  std::optional<Timestamp> last_scanned_at;
  std::int64_t play_count = 0;
  std::optional<Timestamp> last_played_at;
  std::optional<double> rating;
  bool favorite = false;
  Timestamp created_at{};
  Timestamp updated_at{};
};

// The 38 keys in field order, all present; absent values and non-finite
// numbers are null; date-times in RFC 3339 UTC with "Z".
void to_json(nlohmann::ordered_json& json, const TrackDetailView& view);

}  // namespace kal::mapper::library
