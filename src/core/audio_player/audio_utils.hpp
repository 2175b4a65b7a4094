#pragma once
// Stateless sample routines of the PCM path, run on every decoded block.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct AVFrame;

namespace kal::core::audio_player {

// A count or position computed in f64, truncated: negative or not a number
// gives 0, too large the type's maximum.
template <class Int>
Int saturating(double value) noexcept {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// The extension of a path's last component: after its last dot, when that
// dot does not open the name; none when the rest is not valid text.
std::optional<std::string> file_extension(const std::string& path);

// One decoded frame as interleaved f32 at full scale ±1.0: frame count ×
// the frame's own channel count samples, whatever its sample format (U8,
// S16, S32, S64, FLT, DBL, packed or planar; 24-bit sources arrive as
// S32). `channels` only sizes the reservation. A format outside that list
// gives no samples.
std::vector<float> convert_audio_buffer_to_interleaved(const AVFrame& frame, int channels);

// The same, appended to `out` (no allocation once `out` has the room).
void append_interleaved(const AVFrame& frame, std::vector<float>& out);

// Writes input.size() / source_channels frames (rounded down) of `input`
// into `output` with `output_channels` channels, by the fixed mixes for
// 1→2, 2→6, 2→8, 3→2, 4→2, 5→2 and 6→2, and for every other pair a copy
// of the first min(source, output) channels with the rest set to 0.
// `output` holds at least frames × output_channels samples; an input
// shorter than one frame writes nothing. Allocates nothing.
void adapt_channels(std::span<const float> input, std::size_t source_channels, std::span<float> output,
                    std::size_t output_channels) noexcept;

}  // namespace kal::core::audio_player
