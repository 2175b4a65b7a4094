// The audio of HLS segments with one Extractor over the input cut in
// segments. Properties: a segment's audio is never longer than it, the PES
// buffer is empty after each segment, the label is "aac" or "mp3".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/radio/segment.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0] * 97u;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  kal::core::radio::Extractor x;
  for (std::size_t at = 0; at < all.size(); at += step) {
    const auto segment = all.substr(at, step);
    const auto audio = kal::core::radio::segment_audio(x, segment);
    check(audio.size() <= segment.size());
    check(x.pes.empty());
    check(!x.codec || *x.codec == "aac" || *x.codec == "mp3");
  }
  return 0;
}
