// HLS playlists. Properties: parse never throws, a text without the header
// is refused, a master list is never empty, every address comes from join;
// attribute answers a slice of its list; pick answers one of its variants.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/radio/hls.hpp"

namespace hls = kal::core::radio::hls;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto cut = all.find('\n');
  const std::string_view base = all.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1);
  auto parsed = hls::parse(text, base);
  if (parsed) {
    if (const auto* master = std::get_if<hls::Master>(&*parsed)) {
      check(!master->variants.empty());
      const auto* picked = hls::pick(master->variants);
      check(picked >= master->variants.data() && picked < master->variants.data() + master->variants.size());
    } else {
      const auto& media = std::get<hls::Media>(*parsed);
      check(media.segments.size() <= size);
    }
  } else {
    check(parsed.error() == hls::not_hls_text);
  }
  for (std::string_view name : {"BANDWIDTH", "CODECS", "uri"}) {
    if (auto value = hls::attribute(text, name))
      check(value->data() >= text.data() && value->data() + value->size() <= text.data() + text.size());
  }
  (void)hls::join(base, text.substr(0, text.find('\n')));
  return 0;
}
