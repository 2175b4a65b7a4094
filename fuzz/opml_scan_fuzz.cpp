// The OPML outline scan on any text. Properties: every url is non-empty,
// trimmed and found once; a title is never blank.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "core/podcast/opml.hpp"
#include "platform/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::set<std::string> seen;
  for (const auto& outline : kal::core::podcast::opml::scan(input)) {
    if (outline.url.empty() || kal::platform::text::trim(outline.url) != outline.url) __builtin_trap();
    if (!seen.insert(outline.url).second) __builtin_trap();
    if (outline.title && kal::platform::text::trim(*outline.title).empty()) __builtin_trap();
  }
  return 0;
}
