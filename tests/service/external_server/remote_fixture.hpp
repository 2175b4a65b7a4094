#pragma once
// What the tests of remote tracks share: a text as an SQL literal and an
// empty stream registry.
#include <mutex>
#include <string>

#include "core/subsonic/stream.hpp"

namespace kal::test {

inline std::string sql_text(const std::string& text) {
  return "'" + text + "'";
}

inline void reset_stream_registry() {
  namespace stream = core::subsonic::stream;
  {
    std::lock_guard lock(stream::RECENT().mutex);
    stream::RECENT().files.clear();
  }
  std::lock_guard lock(stream::PREPARED().mutex);
  stream::PREPARED().files.clear();
}

}  // namespace kal::test
