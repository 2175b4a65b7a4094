/*
 * Draws the 512 by 512 default window icon in memory. Each pixel centre is measured against signed
 * distance functions, negative inside a shape, and coverage turns the distance into an antialiased
 * weight. One weight mixes the glyph's gradient over a dark ground; another, for the rounded tile,
 * becomes the alpha.
 */
#include <algorithm>
#include <cmath>

#include "platform/shell/context.hpp"

namespace kal::platform::shell {
namespace {

constexpr int size = 512;

// Signed distance to a rounded rectangle centred at (cx, cy).
float rounded_box(float x, float y, float cx, float cy, float hw, float hh, float r) {
  float qx = std::abs(x - cx) - hw + r;
  float qy = std::abs(y - cy) - hh + r;
  float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
  // Outside, the hypot term carries the distance; inside it is 0 and the larger of qx and qy takes
  // over. At the tile's centre both are 0 - 240 + 110 = -130, so the result is 0 - 130 - 110 =
  // -240.
  return outside + std::min(std::max(qx, qy), 0.f) - r;
}

// Signed distance to the upper half of a ring (the headband).
float band(float x, float y, float cx, float cy, float radius, float half_width) {
  // y grows downward, so below cy only the arc's two ends count, which gives them round caps.
  if (y > cy) {
    float dl = std::hypot(x - (cx - radius), y - cy);
    float dr = std::hypot(x - (cx + radius), y - cy);
    return std::min(dl, dr) - half_width;
  }
  return std::abs(std::hypot(x - cx, y - cy) - radius) - half_width;
}

// A ramp one pixel wide: d = -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0.
float coverage(float d) { return std::clamp(0.5f - d, 0.f, 1.f); }

}  // namespace

Icon default_window_icon() {
  Icon icon;
  icon.width = size;
  icon.height = size;
  icon.rgba.resize(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      const float x = static_cast<float>(px) + 0.5f, y = static_cast<float>(py) + 0.5f;
      const float tile = coverage(rounded_box(x, y, 256, 256, 240, 240, 110));
      // The maximum joins the shapes, so a pixel covered by two of them is not counted twice.
      const float glyph =
          std::max({coverage(band(x, y, 256, 276, 148, 18)), coverage(rounded_box(x, y, 128, 346, 40, 78, 30)),
                    coverage(rounded_box(x, y, 384, 346, 40, 78, 30))});
      // Accent gradient from top-left to bottom-right.
      const float t = std::clamp((x + y) / (2.f * size), 0.f, 1.f);
      const float gr = 52 + (22 - 52) * t, gg = 211 + (197 - 211) * t, gb = 105 + (94 - 105) * t;
      const float r = 11 + (gr - 11) * glyph, g = 13 + (gg - 13) * glyph, b = 12 + (gb - 12) * glyph;
      auto* out = &icon.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      out[0] = static_cast<std::uint8_t>(std::lround(r));
      out[1] = static_cast<std::uint8_t>(std::lround(g));
      out[2] = static_cast<std::uint8_t>(std::lround(b));
      // Only alpha carries the tile's edge; the colours are not multiplied by it.
      out[3] = static_cast<std::uint8_t>(std::lround(255 * tile));
    }
  }
  return icon;
}

}  // namespace kal::platform::shell
