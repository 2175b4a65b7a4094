#pragma once
// One track of a playlist as the page receives it, and one liked track.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>

#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"
#include "platform/result.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::mapper::playlist {

// Keys are the field names, in this order. A smart playlist's rows have
// playlist_item_id and sort_index 0.
struct PlaylistTrackView {
  std::int64_t playlist_item_id = 0;
  std::int64_t playlist_id = 0;
  std::int64_t sort_index = 0;
  std::string library_track_id;
  std::optional<std::string> title;
  std::optional<double> duration;  // seconds
  std::int64_t play_count = 0;
  std::optional<std::int64_t> track_number;
  std::optional<std::int64_t> disc_number;
  std::optional<std::string> album_id;
  std::optional<std::string> album_title;
  std::optional<std::string> artist_id;
  std::optional<std::string> artist_name;
  std::optional<std::string> path;
  std::optional<std::string> thumbnail_path;
};

// The columns of the same names; a null play_count fails.
platform::db::DbResult<PlaylistTrackView> playlist_track_view_from_row(const platform::db::Row& row);
void to_json(nlohmann::ordered_json& json, const PlaylistTrackView& view);
// The JSON array of `rows`, the same bytes as dumping their to_json values
// compactly, written straight into the text; a text that is not UTF-8 fails
// with the serialiser's own message.
Result<std::string> playlist_tracks_json(std::span<const PlaylistTrackView> rows);

// Keys are the field names, in this order; liked_at in UTC with "Z".
struct TrackLikedView {
  std::int64_t id = 0;
  platform::db::Timestamp liked_at{};
  std::string path;
  std::optional<std::int64_t> library_cache_id;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> duration;  // seconds
  std::optional<std::string> thumbnail_path;
  std::optional<std::uint32_t> bits_per_sample;
  std::optional<std::string> audio_format;
  std::optional<std::string> mime_type;
};

platform::db::DbResult<TrackLikedView> track_liked_view_from_row(const platform::db::Row& row);
void to_json(nlohmann::ordered_json& json, const TrackLikedView& view);

}  // namespace kal::mapper::playlist
