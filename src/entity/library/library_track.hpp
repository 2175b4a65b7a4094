#pragma once
// Plain records through which the services read the track table.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/db/datetime.hpp"

namespace kal::entity::library {

using Timestamp = platform::db::Timestamp;

// One whole row of library_tracks. Not sent to the user interface.
struct LibraryTrack {
  std::string id;
  std::int64_t library_id = 0;
  std::string file_id;
  std::optional<std::int64_t> cache_id;
  std::optional<std::string> artist_id;  // main artist
  std::optional<std::string> library_album_id;
  std::string title;
  std::string title_normalized;
  std::optional<std::int32_t> track_number;
  std::int32_t disc_number = 0;  // the column defaults to 1; NULL reads 0
  std::optional<std::string> tags;  // the AudioTags record as JSON text
  std::optional<double> duration;   // seconds
  std::optional<std::int32_t> bitrate;
  std::optional<std::int32_t> sample_rate;
  std::int64_t play_count = 0;
  std::optional<Timestamp> last_played_at;
  std::optional<double> rating;  // 0.5 to 5.0 in steps of 0.5
  bool favorite = false;
  Timestamp created_at{};
  Timestamp updated_at{};
};

// Where a track path lives in the libraries.
struct TrackLocation {
  std::string path;
  std::int64_t library_id = 0;
  std::string library_track_id;
  std::optional<std::string> artist_id;
  std::optional<std::string> library_album_id;
};

// A track with its main artist link and its cache entry's artist text. Not
// sent to the user interface.
struct TrackArtistTagRow {
  std::string id;
  std::int64_t library_id = 0;
  std::optional<std::string> artist_id;
  std::optional<std::string> artist;
};

// Keys in field order, all present, none as null; date-times in RFC 3339
// UTC with "Z"; a duration or rating that is not finite is null.
void to_json(nlohmann::ordered_json& json, const LibraryTrack& track);
void to_json(nlohmann::ordered_json& json, const TrackLocation& location);
void to_json(nlohmann::ordered_json& json, const TrackArtistTagRow& row);

}  // namespace kal::entity::library
