#pragma once
// Pictures chosen by the user made ready for embedding, small JPEG copies of
// pictures, and the square avatar. Synchronous, stateless, any thread; only
// square_avatar writes a file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/audio_metadata/injector/inject_error.hpp"
#include "core/audio_metadata/injector/prepared_image.hpp"
#include "platform/result.hpp"
#include "platform/vips/vips.hpp"

namespace kal::core::audio_metadata::injector::image_prep {

inline constexpr std::uint32_t pass_through_side = 1500;
inline constexpr std::uint64_t pass_through_bytes = 1048576;
inline constexpr std::uint32_t fit_box = 1200;
inline constexpr int jpeg_quality = 88;
inline constexpr std::uint32_t avatar_side = 512;
inline constexpr int avatar_quality = 90;

using injector::PreparedImage;

// A PNG, JPEG, GIF or WebP picture of at most 1500 pixels a side and 1 MiB
// passes through unchanged; anything else (larger, heavier, or TIFF or HEIF
// content) is scaled into 1200 × 1200 when larger (Lanczos3) and re-encoded:
// PNG when the pixel format has alpha, JPEG otherwise. Errors (Malformed):
// "format d'image illisible : {}", "image invalide : {}" (unknown, untrusted
// or undecodable content, or a picture above 512 MiB decoded),
// "encodage PNG : {}", "encodage JPEG : {}".
InjectResult<PreparedImage> prepare(std::span<const std::uint8_t> bytes);

// A JPEG fitted into side × side (triangle filter, enlarging too). Errors as
// prepare's.
InjectResult<std::vector<std::uint8_t>> thumbnail(std::span<const std::uint8_t> bytes, std::uint32_t side);

// 8-bit RGB baseline JPEG at quality 88, no EXIF or ICC. Error (Malformed):
// "encodage JPEG : {}" (a side above 65535 included).
InjectResult<std::vector<std::uint8_t>> encode_jpeg(const platform::vips::Image& image);

// Reads the picture (format from its extension: jpg jpeg jpe png gif webp tif
// tiff heic heif avif), scales it to cover 512 × 512, cuts the centred square
// and writes it as "{uuid v4}.jpg" (quality 90) in `avatars_dir`, created with
// its parents. Errors: "image illisible : {}" (open or decode), then the
// system's or the encoder's own text.
Result<std::filesystem::path> square_avatar(const std::filesystem::path& picture,
                                            const std::filesystem::path& avatars_dir);

// The largest size that fits in box_w × box_h with the aspect ratio kept
// (`cover`: the smallest that covers it), each side rounded to the nearest
// pixel and at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t box_w, std::uint32_t box_h,
                                                 bool cover = false);

}  // namespace kal::core::audio_metadata::injector::image_prep
