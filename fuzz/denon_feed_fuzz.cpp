// The Denon/Marantz codec's decoding of received bytes, fed whole and in
// pieces. Properties: consumed at most the input and only just after a
// carriage return; the same lines give the same state however they are cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "amp_dribble.hpp"
#include "core/amp_remote/denon.hpp"

namespace ar = kal::core::amp_remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ar::DenonCodec whole_codec;
  ar::Status whole = ar::initial_status(ar::Brand::Denon);
  std::size_t scanned = 0;
  const std::size_t used = whole_codec.feed(input, whole, scanned);
  if (used > input.size()) __builtin_trap();
  if (used > 0 && input[used - 1] != '\r') __builtin_trap();
  if (input.substr(used).find('\r') != std::string_view::npos) __builtin_trap();

  // The same bytes dribbled in, as the session buffers them.
  ar::DenonCodec piece_codec;
  const ar::Status pieces = kal::fuzz::dribble(input, ar::Brand::Denon, piece_codec);
  if (!(pieces.state == whole.state) || !(pieces.caps == whole.caps)) __builtin_trap();
  for (const auto& command : {ar::Command(ar::cmd::NetSelect{255}), ar::Command(ar::cmd::Volume{ar::Zone::Main, 1e9F})})
    if (whole_codec.encode(command, whole).empty()) __builtin_trap();
  return 0;
}
