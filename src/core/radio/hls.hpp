#pragma once
// HLS playlists: a master list of variants or a media list of segments,
// read into records with their addresses resolved, and the variant to
// play. Pure; no I/O.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::radio::hls {

inline constexpr std::string_view not_hls_text = "ce n'est pas une liste HLS";

struct Variant {
  std::string url;
  std::optional<std::string> codecs;
  std::uint64_t bandwidth = 0;  // bit/s, 0 unknown
  bool operator==(const Variant&) const = default;
};

struct Segment {
  std::string url;
  std::optional<std::string> title;
  bool operator==(const Segment&) const = default;
};

struct Media {
  std::vector<Segment> segments;
  double target_duration = 6.0;
  std::uint64_t media_sequence = 0;
  bool end_list = false;
  bool has_map = false;
};

struct Master {
  std::vector<Variant> variants;  // never empty
};

using Playlist = std::variant<Master, Media>;

// The playlist `text` fetched from `base`; not_hls_text unless it starts
// with "#EXTM3U" after white space.
Result<Playlist> parse(std::string_view text, std::string_view base);

// The value of `name` (any letter case) in a tag's attribute list.
std::optional<std::string_view> attribute(std::string_view list, std::string_view name);

// `reference` resolved against `base`; as written when the base is not absolute.
std::string join(std::string_view base, std::string_view reference);

// The variant with the largest bandwidth, the last of equals, avoiding
// HE-AAC unless every variant is; none for an empty list.
const Variant* pick(std::span<const Variant> variants);

}  // namespace kal::core::radio::hls
