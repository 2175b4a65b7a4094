#include "core/radio/directory.hpp"

#include "platform/text/utf8.hpp"

namespace kal::core::radio::directory {

entity::radio::RadioResult with_quality(entity::radio::RadioResult station) {
  station.reduced_quality = false;
  if (station.codec) {
    const std::string codec = platform::text::ascii_lower(*station.codec);
    for (const char* mark : {"aac+", "aacp", "he-aac"})
      if (codec.find(mark) != std::string::npos) station.reduced_quality = true;
  }
  return station;
}

}  // namespace kal::core::radio::directory
