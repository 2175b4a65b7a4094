#pragma once
// DIDL-Lite documents that tell a renderer what it plays: a track with its
// metadata and resource, or a radio stream. One line each; pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::network_player::didl {

struct TrackMeta {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> art_url;
  std::optional<double> duration;  // seconds
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> bits_per_sample;
  std::optional<std::uint32_t> channels;

  bool operator==(const TrackMeta&) const = default;
};

std::string item(const TrackMeta& meta, std::string_view url, std::string_view mime);
std::string broadcast(std::string_view title, std::string_view url, std::string_view mime,
                      const std::optional<std::string>& cover_url);

}  // namespace kal::core::network_player::didl
