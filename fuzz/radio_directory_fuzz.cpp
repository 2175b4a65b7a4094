// The radio directory's readers on any JSON text: the server list and the
// station list. Properties: every server name is fit for a URL's host;
// every station has a trimmed name and an http(s) address, at most six
// tags, no or at least two variants of distinct codec and bit rate, and
// serialises with its eleven keys.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/radio/stations.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"

namespace directory = kal::core::radio::directory;
using kal::platform::text::ascii_lower;
using kal::platform::text::trim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = kal::platform::json::parse(input);
  if (!doc) return 0;
  for (const auto& name : directory::server_names(*doc))
    if (!directory::valid_host(name)) __builtin_trap();
  for (const auto& station : directory::parse_stations(*doc)) {
    if (station.name.empty() || trim(station.name) != station.name) __builtin_trap();
    if (!station.stream_url.starts_with("http") || trim(station.stream_url) != station.stream_url) __builtin_trap();
    if (station.tags.size() > 6) __builtin_trap();
    if (station.variants.size() == 1) __builtin_trap();
    for (std::size_t i = 0; i < station.variants.size(); ++i)
      for (std::size_t j = i + 1; j < station.variants.size(); ++j) {
        const auto& a = station.variants[i];
        const auto& b = station.variants[j];
        const bool same_codec = a.codec.has_value() == b.codec.has_value() &&
                                (!a.codec || ascii_lower(*a.codec) == ascii_lower(*b.codec));
        if (same_codec && a.bitrate == b.bitrate) __builtin_trap();
      }
    kal::platform::json::Json json = station;
    if (json.size() != 11) __builtin_trap();
  }
  return 0;
}
