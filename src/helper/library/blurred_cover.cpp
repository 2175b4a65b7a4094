/*
 * Turns a cover into a small saturated, blurred JPEG kept on disk under a name derived from the
 * request. The key is hashed into the target name first, and a file already there is the answer
 * without a look at the source. Otherwise the source is checked, decoded, scaled to fit the
 * square, reduced to three 8-bit bands, saturated, blurred, encoded and written atomically.
 * Scaling comes before the per-pixel work, so saturation and blur run over at most 64 × 64 pixels.
 */
#include "helper/library/blurred_cover.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "helper/files/atomic_write.hpp"
#include "helper/library/cover_access.hpp"
#include "helper/library/image_digest.hpp"
#include "helper/library/path_text.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/paths/paths.hpp"
#include "platform/text/utf8.hpp"
#include "platform/vips/load.hpp"
#include "platform/vips/ops.hpp"

namespace kal::helper::library {
namespace fs = std::filesystem;
namespace vips = platform::vips;

namespace {

// Spells NaN and the infinities itself, so that the key text, and with it the cached file's name,
// does not hang on the formatter's own spelling.
std::string two_decimals(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return fmt::format("{:.2f}", value);
}

// Moves each channel away from or towards the pixel's luma `l`. At saturation 0, (200, 100, 50)
// has l = 117.65 and becomes (118, 118, 118); at 1 it stays as it was.
Result<vips::Image> saturate(const vips::Image& rgb, float saturation) {
  auto samples = vips::pixels(rgb);
  if (!samples) return fail(std::move(samples.error()));
  std::vector<std::uint8_t>& px = *samples;
  for (std::size_t i = 0; i + 2 < px.size(); i += 3) {
    const float r = px[i], g = px[i + 1], b = px[i + 2];
    const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    for (std::size_t k = 0; k < 3; ++k) {
      const float c = px[i + k];
      const float v = std::round((c - l) * saturation + l);
      // Clamping lets NaN through, and converting NaN or an out-of-range float to an integer is
      // undefined, hence both steps before the cast.
      px[i + k] = static_cast<std::uint8_t>(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f));
    }
  }
  return vips::from_pixels(px, rgb.width(), rgb.height(), 3);
}

}  // namespace

std::string blur_key(std::string_view path, float saturation, float flou) {
  return fmt::format("{}|{}|{}", path, two_decimals(saturation), two_decimals(flou));
}

Result<std::string> blurred_cover(std::string_view path, float saturation, float flou) {
  const fs::path data = platform::paths::data_dir();
  if (data.empty() || !data.is_absolute()) return fail(std::string("dossier de données introuvable"));
  const fs::path folder = data / platform::paths::app_id / "covers" / "flou";
  const fs::path target = folder / (md5_hex(blur_key(path, saturation, flou)) + ".jpg");
  if (has_status(target)) return path_text(target);

  std::string source(path);
  const std::string slashed = replace_all(source, "\\", "/");
  // The result is tiny, so the 1x variant serves when it exists; otherwise the path stays as
  // received.
  if (slashed.find("/full/") != std::string::npos) {
    std::string small = replace_all(slashed, "/full/", "/1x/");
    if (has_status(small)) source = std::move(small);
  }
  // Checked after the swap, so that the file opened is the one that passed.
  const auto readable = readable_picture(source);
  if (!readable) return fail(fmt::format("ouverture de {}: accès refusé", platform::text::excerpt(source)));
  auto opened = vips::open_file(*readable);
  if (!opened) return fail(fmt::format("ouverture de {}: {}", source, opened.error()));
  auto decoded = vips::decode(opened->image);
  if (!decoded) return fail(fmt::format("ouverture de {}: {}", source, decoded.error()));

  // The tighter ratio wins: 1000 × 500 gives min(0.064, 0.128), hence 64 × 32. A smaller picture
  // is enlarged.
  const double factor = std::min(static_cast<double>(blur_side) / decoded->width(),
                                 static_cast<double>(blur_side) / decoded->height());
  // A very flat picture keeps one pixel: for 1000 × 5 the height is 0.32, which rounds to 0 and is
  // raised to 1.
  auto side = [](double v) { return std::max(1, static_cast<int>(std::round(v))); };
  auto small = vips::resize_fast(*decoded, side(decoded->width() * factor), side(decoded->height() * factor),
                                 vips::Kernel::linear);
  if (!small) return fail(fmt::format("ouverture de {}: {}", source, small.error()));
  auto rgb = vips::to_srgb8(*small, vips::Alpha::drop);
  if (!rgb) return fail(fmt::format("ouverture de {}: {}", source, rgb.error()));
  auto saturated = saturate(*rgb, saturation);
  if (!saturated) return fail(fmt::format("ouverture de {}: {}", source, saturated.error()));

  if (!std::isfinite(flou) || flou < 0)
    return fail(fmt::format("pochette floue : invalid blur sigma {}", flou));
  // A sigma of exactly 0 is accepted and blurs with 0.8.
  auto blurred = vips::gaussian_blur(*saturated, flou == 0.0f ? 0.8 : static_cast<double>(flou));
  if (!blurred) return fail(fmt::format("pochette floue : {}", blurred.error()));

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("création de {}: {}", path_text(folder), ec.message()));
  auto jpeg = vips::save_jpeg(*blurred, blur_quality);
  if (!jpeg)
    return fail(
        fmt::format("écriture de {}: {}", path_text(files::temporary_name_for(target)), jpeg.error()));
  // Another call with the same key may have finished first: its file is as
  // good. The folder is swept whole at start.
  auto written = files::write_file_atomic(target, *jpeg, files::Existing::keep, files::Sweep::none);
  if (!written) {
    const auto& e = written.error();
    if (e.step == files::WriteStep::rename)
      return fail(fmt::format("renommage de {}: {}", path_text(target), e.message));
    return fail(fmt::format("écriture de {}: {}", path_text(e.temp), e.message));
  }
  return path_text(target);
}

}  // namespace kal::helper::library
