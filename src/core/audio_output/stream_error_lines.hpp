#pragma once
// Which errors of an output stream get a log line: the 1st, every 100th up
// to the 901st, then every 1000th. `n` counts the errors before this one.
#include <cstdint>

namespace kal::core::audio_output {

constexpr bool error_line_logged(std::uint64_t n) noexcept {
  return n == 0 || n % 1000 == 0 || (n < 1000 && n % 100 == 0);
}

}  // namespace kal::core::audio_output
