// The Onkyo codec's reading of eISCP frames, messages and the NRI
// description. Properties: consumed at most the input and only at a frame
// end; whole and dribbled input give the same state; jacket art stays
// within its cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "amp_dribble.hpp"
#include "core/amp_remote/onkyo.hpp"

namespace ar = kal::core::amp_remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto found = ar::onkyo::next_message(input)) {
    if (found->consumed > input.size() || found->consumed < 16) __builtin_trap();
  }
  ar::OnkyoCodec whole_codec;
  ar::Status whole = ar::initial_status(ar::Brand::Onkyo);
  std::size_t scanned = 0;
  const std::size_t used = whole_codec.feed(input, whole, scanned);
  if (used > input.size()) __builtin_trap();
  // What is left holds no complete frame.
  if (ar::onkyo::next_message(input.substr(used))) __builtin_trap();

  ar::OnkyoCodec piece_codec;
  const ar::Status pieces = kal::fuzz::dribble(input, ar::Brand::Onkyo, piece_codec);
  if (!(pieces.state == whole.state) || !(pieces.caps == whole.caps) || pieces.cover != whole.cover)
    __builtin_trap();

  // The input as one message and as an NRI description.
  ar::Status direct = ar::initial_status(ar::Brand::Onkyo);
  whole_codec.apply(input, direct);
  ar::onkyo::apply_nri(input, direct);
  if (direct.cover && direct.cover->bytes.size() > ar::onkyo::max_art_hex / 2) __builtin_trap();
  if (!(direct.caps.volume_max > 0.0F)) __builtin_trap();
  return 0;
}
