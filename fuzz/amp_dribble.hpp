#pragma once
// Feeds bytes to a codec one at a time, as the session buffers them (append,
// feed, drop what was used); traps when a feed answers more than it holds.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/amp_remote/model.hpp"

namespace kal::fuzz {

template <class Codec>
core::amp_remote::Status dribble(std::string_view input, core::amp_remote::Brand brand, Codec& codec) {
  core::amp_remote::Status status = core::amp_remote::initial_status(brand);
  std::string buffer;
  std::size_t scanned = 0;
  for (char c : input) {
    buffer += c;
    const std::size_t n = codec.feed(buffer, status, scanned);
    if (n > buffer.size()) __builtin_trap();
    buffer.erase(0, n);
  }
  return status;
}

}  // namespace kal::fuzz
