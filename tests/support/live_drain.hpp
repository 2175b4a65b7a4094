#pragma once
// Reads a live stream's reader to its end or its failure (at most 100,000
// reads): the bytes read and the last answer (0, or the failure).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/live/live.hpp"

namespace kal::test {

struct Drained {
  std::uint64_t bytes = 0;
  Result<std::size_t> last = std::size_t{0};
};

inline Drained drain(core::live::LiveReader& reader) {
  Drained out;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (int i = 0; i < 100000; ++i) {
    out.last = reader.read(buffer.data(), buffer.size());
    if (!out.last || *out.last == 0) break;
    out.bytes += *out.last;
  }
  return out;
}

// The bytes a stream holds now, read from its oldest (at most 100,000 reads).
inline std::string held_bytes(const std::shared_ptr<core::live::Live>& live) {
  core::live::LiveReader reader(live, live->dropped());
  std::string out(live->held(), '\0');
  std::size_t done = 0;
  for (int i = 0; i < 100000 && done < out.size(); ++i) {
    auto got = reader.read(reinterpret_cast<std::uint8_t*>(out.data()) + done, out.size() - done);
    if (!got || *got == 0) break;
    done += *got;
  }
  out.resize(done);
  return out;
}

}  // namespace kal::test
