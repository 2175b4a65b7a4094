/*
 * Writes a library's statistics as one JSON object, with the ranked lists nested as arrays of
 * small objects. The values are copied as they stand; nothing is computed, sorted or cut here.
 */
#include "mapper/library/library_stats.hpp"

#include "platform/json/json.hpp"

namespace kal::mapper::library {

void to_json(nlohmann::ordered_json& json, const GenreStat& s) {
  json = nlohmann::ordered_json::object();
  json["name"] = s.name;
  json["count"] = s.count;
}

void to_json(nlohmann::ordered_json& json, const TrackPlayStat& s) {
  json = nlohmann::ordered_json::object();
  json["title"] = s.title;
  json["artist"] = s.artist;
  json["play_count"] = s.play_count;
  json["thumbnail_path"] = s.thumbnail_path;
}

void to_json(nlohmann::ordered_json& json, const LibraryStats& s) {
  json = nlohmann::ordered_json::object();
  json["total_tracks"] = s.total_tracks;
  json["total_albums"] = s.total_albums;
  json["total_artists"] = s.total_artists;
  json["total_genres"] = s.total_genres;
  json["total_duration_sec"] = s.total_duration_sec;
  json["total_size_bytes"] = s.total_size_bytes;
  json["avg_bitrate"] = s.avg_bitrate;
  json["total_play_count"] = s.total_play_count;
  // Each vector becomes an array by calling the to_json of its element type, found through the
  // element's namespace, so changing the keys of GenreStat changes formats, top_genres and
  // top_artists alike.
  json["formats"] = s.formats;
  json["top_genres"] = s.top_genres;
  json["top_artists"] = s.top_artists;
  json["top_played"] = s.top_played;
  json["quality_hires"] = s.quality_hires;
  json["quality_lossless"] = s.quality_lossless;
  json["quality_lossy"] = s.quality_lossy;
}

}  // namespace kal::mapper::library
