#pragma once
// A picture made ready for embedding: its bytes, MIME type and size.
#include <cstdint>
#include <string>
#include <vector>

namespace kal::core::audio_metadata::injector {

struct PreparedImage {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  std::uint64_t original_bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool recompressed = false;
};

}  // namespace kal::core::audio_metadata::injector
