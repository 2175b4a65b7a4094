// The JSON chapters file on any text. Properties: none, no chapters or at least
// two, sorted with gaps of at least half a second, links http(s) only; the
// stored form reads back as the same list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/podcast/chapters.hpp"

namespace chapters = kal::core::podcast::chapters;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = chapters::parse_json(input);
  if (!parsed) {
    chapters::from_json(input);
    return 0;
  }
  const auto& list = *parsed;
  if (list.size() == 1) __builtin_trap();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!(list[i].start >= 0)) __builtin_trap();
    if (i > 0 && !(list[i].start - list[i - 1].start >= 0.5)) __builtin_trap();
    const auto& url = list[i].url;
    if (url && !url->starts_with("http://") && !url->starts_with("https://")) __builtin_trap();
  }
  const auto back = chapters::from_json(chapters::to_json(list));
  if (!back || *back != list) __builtin_trap();
  chapters::from_json(input);
  return 0;
}
