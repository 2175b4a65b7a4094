#pragma once
// The statistics page's record about one library.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kal::mapper::library {

// A name and a count: a format, a genre or an artist.
struct GenreStat {
  std::string name;
  std::int64_t count = 0;
};

struct TrackPlayStat {
  std::string title;
  std::string artist;  // "" when unknown
  std::int64_t play_count = 0;
  std::optional<std::string> thumbnail_path;
};

struct LibraryStats {
  std::int64_t total_tracks = 0;
  std::int64_t total_albums = 0;
  std::int64_t total_artists = 0;
  std::int64_t total_genres = 0;
  double total_duration_sec = 0.0;
  std::int64_t total_size_bytes = 0;
  double avg_bitrate = 0.0;
  std::int64_t total_play_count = 0;
  std::vector<GenreStat> formats;      // most frequent first
  std::vector<GenreStat> top_genres;   // at most 10
  std::vector<GenreStat> top_artists;  // at most 10
  std::vector<TrackPlayStat> top_played;  // at most 10
  std::int64_t quality_hires = 0;
  std::int64_t quality_lossless = 0;
  std::int64_t quality_lossy = 0;
};

// {"name", "count"}.
void to_json(nlohmann::ordered_json& json, const GenreStat& stat);
// The 4 keys in field order; thumbnail_path null when absent.
void to_json(nlohmann::ordered_json& json, const TrackPlayStat& stat);
// The 15 keys in field order.
void to_json(nlohmann::ordered_json& json, const LibraryStats& stats);

}  // namespace kal::mapper::library
