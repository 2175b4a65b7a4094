/*
 * Decodes pictures with libvips and turns them into bytes for a tag, a small JPEG or an avatar
 * file. prepare() and thumbnail() start from a buffer and share open_and_decode(), while
 * square_avatar() opens a path with the format its extension names. Target sizes come from
 * fit_size(), and pixels go through an 8-bit sRGB conversion before a JPEG is saved. Each step
 * hands an image or an error to the next, and the first error ends the call.
 */
#include "core/audio_metadata/injector/image_prep.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "helper/files/atomic_write.hpp"
#include "platform/random/uuid.hpp"
#include "platform/vips/load.hpp"
#include "platform/vips/ops.hpp"

namespace kal::core::audio_metadata::injector::image_prep {
namespace fs = std::filesystem;
namespace vips = platform::vips;

namespace {

// Rounds a computed side and clamps it to 1 and the 32-bit maximum before the cast, since
// converting an out-of-range double is undefined. A 3000 × 1 strip fitted into 1200 × 1200 has
// ratio 0.4, so its height of 0.4 rounds to 0 and is raised to 1.
std::uint32_t side_of(double value) {
  const double rounded = std::round(value);
  if (rounded < 1) return 1;
  if (rounded > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

// MIME type of a picture passed through unchanged; none re-encodes it.
const char* pass_through_type(vips::Format format) {
  switch (format) {
    case vips::Format::png:
      return "image/png";
    case vips::Format::jpeg:
      return "image/jpeg";
    case vips::Format::gif:
      return "image/gif";
    case vips::Format::webp:
      return "image/webp";
    default:
      return nullptr;  // TIFF, HEIF: re-encoded rather than labelled JPEG
  }
}

// The format found on opening is returned beside the decoded image because prepare() chooses the
// MIME type from it. A failed library start has its own error text; opening and decoding share
// one.
InjectResult<vips::Opened> open_and_decode(std::span<const std::uint8_t> bytes) {
  if (auto started = vips::init(); !started)
    return std::unexpected(InjectError::malformed("format d'image illisible : " + started.error()));
  auto opened = vips::open_buffer(bytes);
  if (!opened) return std::unexpected(InjectError::malformed("image invalide : " + opened.error()));
  auto decoded = vips::decode(opened->image);
  if (!decoded) return std::unexpected(InjectError::malformed("image invalide : " + decoded.error()));
  return vips::Opened{std::move(*decoded), opened->format};
}

// PNG keeps 16-bit grey and RGB as they are; anything else becomes 8-bit sRGBA.
Result<std::vector<std::uint8_t>> encode_png(const vips::Image& image) {
  // The interpretation is guessed from the image rather than read as stored, so a tag that does
  // not match the bands or the sample format does not decide alone.
  const auto space = vips_image_guess_interpretation(image.get());
  const bool direct = space == VIPS_INTERPRETATION_sRGB || space == VIPS_INTERPRETATION_B_W ||
                      space == VIPS_INTERPRETATION_RGB16 || space == VIPS_INTERPRETATION_GREY16;
  const auto format = vips_image_get_format(image.get());
  // Both tests must hold: an image in one of these colour spaces but with, say, float samples
  // still takes the conversion below.
  if (direct && (format == VIPS_FORMAT_UCHAR || format == VIPS_FORMAT_USHORT))
    return vips::save_png(image, 1);
  // Alpha is kept here, because prepare() chooses PNG precisely for pictures that have it.
  auto rgba = vips::to_srgb8(image, vips::Alpha::keep);
  if (!rgba) return fail(std::move(rgba.error()));
  return vips::save_png(*rgba, 1);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t box_w, std::uint32_t box_h, bool cover) {
  // The smaller ratio keeps both sides inside the box, the larger makes both reach it. For 1000 ×
  // 500 and a 512 box the ratios are 0.512 and 1.024: fitting gives 512 × 256, covering gives 1024
  // × 512. A ratio above 1 enlarges. Both dimensions must be non-zero, as they are divisors.
  const double wratio = static_cast<double>(box_w) / width;
  const double hratio = static_cast<double>(box_h) / height;
  const double ratio = cover ? std::max(wratio, hratio) : std::min(wratio, hratio);
  return {side_of(width * ratio), side_of(height * ratio)};
}

InjectResult<std::vector<std::uint8_t>> encode_jpeg(const vips::Image& image) {
  // JPEG has no alpha channel, so it is dropped before saving.
  auto rgb = vips::to_srgb8(image, vips::Alpha::drop);
  if (!rgb) return std::unexpected(InjectError::malformed("encodage JPEG : " + rgb.error()));
  auto jpeg = vips::save_jpeg(*rgb, jpeg_quality);
  if (!jpeg) return std::unexpected(InjectError::malformed("encodage JPEG : " + jpeg.error()));
  return std::move(*jpeg);
}

InjectResult<PreparedImage> prepare(std::span<const std::uint8_t> bytes) {
  // Decoding comes before the pass-through test, so a picture that fails to decode is refused even
  // if its bytes would have been kept as they are.
  auto opened = open_and_decode(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  vips::Image image = std::move(opened->image);
  const auto width = static_cast<std::uint32_t>(image.width());
  const auto height = static_cast<std::uint32_t>(image.height());
  const std::uint32_t longest = std::max(width, height);

  const char* type = pass_through_type(opened->format);
  // All three conditions are needed. The side limit here is wider than fit_box: a 1400 × 1400 PNG
  // of 300 KB keeps its bytes, while the same picture at 2 MB is scaled to 1200 × 1200 below.
  if (type != nullptr && longest <= pass_through_side && bytes.size() <= pass_through_bytes)
    return PreparedImage{{bytes.begin(), bytes.end()}, type, bytes.size(), width, height, false};

  // Only shrinks: 3000 × 2000 becomes 1200 × 800, and a heavy 1000 × 1000 picture is re-encoded at
  // its own size.
  if (longest > fit_box) {
    const auto [w, h] = fit_size(width, height, fit_box, fit_box);
    auto resized = vips::resize_to(image, static_cast<int>(w), static_cast<int>(h), vips::Kernel::lanczos3);
    if (!resized) return std::unexpected(InjectError::malformed("image invalide : " + resized.error()));
    image = std::move(*resized);
  }
  PreparedImage out;
  // The byte count is that of the input, but width and height are read after the resize and
  // describe the embedded picture.
  out.original_bytes = bytes.size();
  out.width = static_cast<std::uint32_t>(image.width());
  out.height = static_cast<std::uint32_t>(image.height());
  out.recompressed = true;
  // The test looks at the pixel format, not at the pixel values, so a fully opaque picture with an
  // alpha channel still becomes PNG.
  if (image.has_alpha()) {
    auto png = encode_png(image);
    if (!png) return std::unexpected(InjectError::malformed("encodage PNG : " + png.error()));
    out.bytes = std::move(*png);
    out.mime_type = "image/png";
  } else {
    auto jpeg = encode_jpeg(image);
    if (!jpeg) return std::unexpected(std::move(jpeg.error()));
    out.bytes = std::move(*jpeg);
    out.mime_type = "image/jpeg";
  }
  return out;
}

InjectResult<std::vector<std::uint8_t>> thumbnail(std::span<const std::uint8_t> bytes, std::uint32_t side) {
  auto opened = open_and_decode(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const vips::Image& image = opened->image;
  // A side of 0 is treated as 1, so the box is never empty.
  const std::uint32_t box = std::max<std::uint32_t>(side, 1);
  const auto [w, h] = fit_size(static_cast<std::uint32_t>(image.width()),
                               static_cast<std::uint32_t>(image.height()), box, box);
  auto resized = vips::resize_to(image, static_cast<int>(w), static_cast<int>(h), vips::Kernel::linear);
  if (!resized) return std::unexpected(InjectError::malformed("image invalide : " + resized.error()));
  return encode_jpeg(*resized);
}

Result<fs::path> square_avatar(const fs::path& picture, const fs::path& avatars_dir) {
  const std::string extension = picture.extension().string();
  // extension() includes the dot, which substr(1) removes. An empty extension is passed on as it
  // is, because substr(1) on an empty string throws.
  const auto format = vips::format_from_extension(extension.empty() ? extension : extension.substr(1));
  if (!format)
    return fail("image illisible : the file extension \"" + extension + "\" names no readable image format");
  auto opened = vips::open_file_as(picture, *format);
  if (!opened) return fail("image illisible : " + opened.error());
  auto decoded = vips::decode(opened->image);
  if (!decoded) return fail("image illisible : " + decoded.error());

  // Covering, not fitting, leaves enough pixels in both directions for the square cut below.
  const auto [w, h] = fit_size(static_cast<std::uint32_t>(decoded->width()),
                               static_cast<std::uint32_t>(decoded->height()), avatar_side, avatar_side, true);
  auto scaled = vips::resize_to(*decoded, static_cast<int>(w), static_cast<int>(h), vips::Kernel::lanczos3);
  if (!scaled) return fail(std::move(scaled.error()));
  const int side = static_cast<int>(avatar_side);
  const int sw = scaled->width(), sh = scaled->height();
  // Only the longer side is trimmed, equally at both ends. 1000 × 500 is scaled to 1024 × 512,
  // giving left = (1024 - 512) / 2 = 256 and top = 0; a portrait picture swaps the two.
  const int left = sh > sw ? 0 : (sw - side) / 2;
  const int top = sh > sw ? (sh - side) / 2 : 0;
  auto square = vips::crop(*scaled, left, top, std::min(side, sw), std::min(side, sh));
  if (!square) return fail(std::move(square.error()));
  auto rgb = vips::to_srgb8(*square, vips::Alpha::drop);
  if (!rgb) return fail(std::move(rgb.error()));

  // The directory is created only after the picture has been read and cropped, so an unreadable
  // picture does not leave a new directory behind.
  std::error_code ec;
  fs::create_directories(avatars_dir, ec);
  if (ec) return fail(ec.message());
  auto jpeg = vips::save_jpeg(*rgb, avatar_quality);
  if (!jpeg) return fail(std::move(jpeg.error()));
  fs::path target = avatars_dir / (platform::random::uuid_v4() + ".jpg");
  auto written = helper::files::write_file_atomic(target, *jpeg, helper::files::Existing::fail);
  if (!written) return fail(std::move(written.error().message));
  return target;
}

}  // namespace kal::core::audio_metadata::injector::image_prep
