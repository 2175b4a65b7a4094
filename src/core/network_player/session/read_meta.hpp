#pragma once
// A track's metadata for a renderer, read from its file. Blocking, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/network_player/didl.hpp"

namespace kal::core::network_player::session {

struct Cover {
  std::vector<std::uint8_t> bytes;
  std::string mime;
};

struct TrackInfo {
  didl::TrackMeta meta;  // art_url absent
  std::optional<Cover> cover;
};

// Tags, length, size and audio properties of the file; a file that cannot
// be read gives its stem as title and nothing else. Never fails.
TrackInfo read_meta(std::string_view path);

}  // namespace kal::core::network_player::session
