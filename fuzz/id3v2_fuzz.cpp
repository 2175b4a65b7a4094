// ID3v2 tags in memory: parsing, the mapping, chapters and the JSON text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "entity/audio/audio_json_text.hpp"

namespace id3v2 = kal::core::audio_metadata::tag_format::id3v2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Mapping and chapters run only on a tag that parsed, while the text helpers below get the raw
  // input either way.
  if (auto tag = id3v2::parse(bytes)) {
    const auto tags = id3v2::to_audio_tags(*tag);
    (void)kal::entity::audio::to_json_text(tags);
    (void)id3v2::chapters(*tag);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)id3v2::clean_genre(text);
  (void)id3v2::parse_slash_pair(text);
  // The first byte picks the encoding and the rest is the text, so empty input has to be skipped
  // before data[0] is read.
  if (size > 0) (void)id3v2::decode_string(data[0], bytes.subspan(1));
  return 0;
}
