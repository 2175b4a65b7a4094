// The directory's search and chart readers on any JSON text. Properties:
// every hit has a non-empty, trimmed title and feed address, no feed address
// comes twice, the source is "apple"; every hit serialises.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "core/podcast/directory.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"

namespace directory = kal::core::podcast::directory;
using kal::platform::text::trim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = kal::platform::json::parse(input);
  if (!doc) return 0;
  std::set<std::string> feeds;
  for (const auto& hit : directory::parse_apple(*doc)) {
    if (hit.title.empty() || trim(hit.title) != hit.title) __builtin_trap();
    if (hit.feed_url.empty() || trim(hit.feed_url) != hit.feed_url) __builtin_trap();
    if (!feeds.insert(hit.feed_url).second) __builtin_trap();
    if (hit.source != "apple") __builtin_trap();
    kal::platform::json::Json json = hit;
    if (json.size() != 8) __builtin_trap();
  }
  for (const auto& id : directory::chart_ids(*doc)) (void)id.size();
  if (directory::dedup({}).size() != 0) __builtin_trap();
  return 0;
}
