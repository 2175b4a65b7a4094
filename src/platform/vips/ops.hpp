#pragma once
// The image operations the program uses, each returning a new image or an
// error text of the library. Blocking; any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"
#include "platform/vips/vips.hpp"

namespace kal::platform::vips {

enum class Kernel { nearest, linear, lanczos3 };

// Exactly `width` × `height` (each ≥ 1), with separate horizontal and vertical
// scales and the whole kernel (no box pre-shrink). The same size gives a copy.
Result<Image> resize_to(const Image& in, int width, int height, Kernel kernel);

// The same for a quick reduction: a box pre-shrink, then the kernel.
Result<Image> resize_fast(const Image& in, int width, int height, Kernel kernel);

// What to_srgb8 does with an alpha band.
enum class Alpha { drop, keep, add };

// 8-bit sRGB through the colour machinery: grey spread to three bands, 16-bit
// and float samples scaled (not clipped), CMYK converted with its embedded or
// the library's default profile. `keep` keeps an alpha band when there is
// one, `add` makes one of 255 when there is none.
Result<Image> to_srgb8(const Image& in, Alpha alpha);

// The first `count` bands.
Result<Image> first_bands(const Image& in, int count);

Result<Image> premultiply(const Image& in);
// Back from premultiplied float to 8-bit samples.
Result<Image> unpremultiply_to_8bit(const Image& in);

Result<Image> crop(const Image& in, int left, int top, int width, int height);

// Gaussian blur of standard deviation `sigma` (> 0), same size, in float
// precision, rounded back to 8 bits.
Result<Image> gaussian_blur(const Image& in, double sigma);

// Interleaved 8-bit samples of an 8-bit image, rows top to bottom.
Result<std::vector<std::uint8_t>> pixels(const Image& in);
// An 8-bit sRGB (3 bands) or sRGBA (4 bands) image from interleaved samples.
Result<Image> from_pixels(std::span<const std::uint8_t> samples, int width, int height, int bands);

// Encoders. Metadata (EXIF, ICC, XMP) is stripped.
// Baseline JPEG with the JFIF header; the image must be 8-bit with 1 or 3 bands.
Result<std::vector<std::uint8_t>> save_jpeg(const Image& in, int quality);
// PNG with zlib level `compression` and adaptive row filtering; 8 or 16 bits.
Result<std::vector<std::uint8_t>> save_png(const Image& in, int compression);
Result<std::vector<std::uint8_t>> save_webp(const Image& in, int quality);
Result<std::vector<std::uint8_t>> save_tiff(const Image& in);

}  // namespace kal::platform::vips
