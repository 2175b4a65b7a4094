// The reading of an eISCP discovery answer. Property: an answer read is an
// Onkyo receiver at the sender, its id "onkyo:" and letters or digits at
// its end.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/amp_remote/onkyo.hpp"

namespace ar = kal::core::amp_remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto amp = ar::onkyo::parse_discovery(input, "10.0.0.7")) {
    if (amp->brand != ar::Brand::Onkyo || amp->ip != "10.0.0.7" || !amp->id.starts_with("onkyo:")) __builtin_trap();
    if (amp->id.size() > 6 && !std::isalnum(static_cast<unsigned char>(amp->id.back()))) __builtin_trap();
  }
  return 0;
}
