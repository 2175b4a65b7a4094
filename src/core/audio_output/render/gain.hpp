#pragma once
// The gain pass every output runs on its float samples: one factor, the
// fade-in after a flush, clamping. Never allocates; any thread.
#include <algorithm>
#include <cstdint>
#include <span>

namespace kal::core::audio_output {

// Samples of the fade-in after a seek flush.
inline constexpr std::uint64_t flush_fade = 2048;

// Multiplies every sample by `g` and, while `fade` samples of a fade-in
// remain, by (2049 − fade) / 2048, counting `fade` down; clamps to −1 … 1.
// Leaves the samples alone when `g` is exactly 1 and no fade runs.
inline void apply_gain(std::span<float> out, float g, std::uint64_t& fade) noexcept {
  if (out.empty() || (g == 1.0f && fade == 0)) return;
  const auto clamp_unit = [](float x) { return std::min(std::max(x, -1.0f), 1.0f); };
  std::size_t i = 0;
  for (; i < out.size() && fade > 0; ++i, --fade) {
    const float f = static_cast<float>(flush_fade + 1 - fade) * 0x1p-11f;
    out[i] = clamp_unit(out[i] * g * f);
  }
  for (; i < out.size(); ++i) out[i] = clamp_unit(out[i] * g);
}

}  // namespace kal::core::audio_output
