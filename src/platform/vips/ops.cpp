/*
 * Wraps libvips calls so that a result comes back as an owned handle or a byte vector, and a
 * failure as the library's error text. made() turns a return code and output pointer into an
 * Image, and saved() does the same for encoded buffers. Image operations mostly extend a lazy
 * pipeline: samples are computed when pixels() or an encoder pulls them, so a decoding error may
 * first surface there. Calls chain, for instance to_srgb8(), premultiply(), a resize,
 * unpremultiply_to_8bit(), then an encoder.
 */
#include "platform/vips/ops.hpp"

#include <fmt/core.h>
#include <vips/vips.h>

#include <iterator>

#include "platform/vips/load.hpp"

namespace kal::platform::vips {
namespace {

VipsKernel kernel_of(Kernel kernel) {
  switch (kernel) {
    case Kernel::nearest:
      return VIPS_KERNEL_NEAREST;
    case Kernel::linear:
      return VIPS_KERNEL_LINEAR;
    case Kernel::lanczos3:
      return VIPS_KERNEL_LANCZOS3;
  }
  // Reached only by a value outside the enumerators; without a default label the compiler can
  // still warn when a new Kernel lacks a case.
  return VIPS_KERNEL_LANCZOS3;
}

// The image an operation wrote to `out`, or the library's error.
Result<Image> made(int rc, VipsImage*& out) {  // `out` read after the call
  // The operation runs inside the argument list, and argument order is unspecified: a pointer
  // taken by value could be copied while still null. The reference sees what the call stored.
  if (rc != 0) {
    if (out != nullptr) g_object_unref(out);
    return fail(take_error());
  }
  return Image(out);
}

// Takes ownership of `buffer`, which glib allocated, and releases it with g_free on both paths;
// the caller gets its own copy of the bytes.
Result<std::vector<std::uint8_t>> saved(int rc, void* buffer, size_t length) {
  if (rc != 0) {
    g_free(buffer);
    return fail(take_error("the picture cannot be encoded"));
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> out(bytes, bytes + length);
  g_free(buffer);
  return out;
}

Result<Image> resize_with(const Image& in, int width, int height, Kernel kernel, double gap) {
  if (width < 1 || height < 1) return fail(fmt::format("invalid size {} × {}", width, height));
  if (width == in.width() && height == in.height()) return in.share();
  const double hscale = static_cast<double>(width) / in.width();
  const double vscale = static_cast<double>(height) / in.height();
  VipsImage* out = nullptr;
  auto image = made(
      vips_resize(in.get(), &out, hscale, "vscale", vscale, "kernel", kernel_of(kernel), "gap", gap, nullptr),
      out);
  if (!image) return image;
  // libvips derives the output size by rounding input size times scale, so the exact size promised
  // to callers is verified here, not assumed.
  if (image->width() != width || image->height() != height)
    return fail(fmt::format("resize gave {} × {} instead of {} × {}", image->width(), image->height(), width,
                            height));
  return image;
}

// 8-bit samples, a float result rounded to the nearest value first.
Result<Image> to_uchar(Image in) {
  if (vips_image_get_format(in.get()) == VIPS_FORMAT_UCHAR) return in;
  const auto format = vips_image_get_format(in.get());
  // The cast below drops the fraction, so 254.6 would become 254; rounding first gives 255.
  // Integer formats have no fraction and skip this.
  if (format == VIPS_FORMAT_FLOAT || format == VIPS_FORMAT_DOUBLE) {
    VipsImage* rounded = nullptr;
    auto r = made(vips_round(in.get(), &rounded, VIPS_OPERATION_ROUND_RINT, nullptr), rounded);
    if (!r) return r;
    in = std::move(*r);
  }
  // The cast clips and does not rescale: a 16-bit 300 becomes 255. Range scaling has to happen
  // earlier, as the colour conversion in to_srgb8() does.
  VipsImage* out = nullptr;
  return made(vips_cast(in.get(), &out, VIPS_FORMAT_UCHAR, nullptr), out);
}

}  // namespace

Result<Image> resize_to(const Image& in, int width, int height, Kernel kernel) {
  return resize_with(in, width, height, kernel, 0.0);
}

Result<Image> resize_fast(const Image& in, int width, int height, Kernel kernel) {
  return resize_with(in, width, height, kernel, 2.0);
}

Result<Image> first_bands(const Image& in, int count) {
  // An image with fewer bands passes unchanged, so `count` is an upper limit: asking for 4 of an
  // RGB image gives 3.
  if (in.bands() <= count) return in.share();
  VipsImage* out = nullptr;
  return made(vips_extract_band(in.get(), &out, 0, "n", count, nullptr), out);
}

Result<Image> to_srgb8(const Image& in, Alpha alpha) {
  // The guess also weighs band count and sample format, so a header tag that does not fit the data
  // is not taken at face value. The same guess is passed on as the source space below.
  const VipsInterpretation space = vips_image_guess_interpretation(in.get());
  Image current = in.share();
  if (space == VIPS_INTERPRETATION_CMYK) {
    // CMYK goes through ICC profiles: the embedded one is preferred, and "cmyk" names the fallback
    // used when the picture carries none.
    VipsImage* out = nullptr;
    auto r = made(vips_icc_transform(current.get(), &out, "srgb", "input_profile", "cmyk", "embedded", TRUE,
                                     "depth", 8, nullptr),
                  out);
    if (!r) return r;
    current = std::move(*r);
  } else if (space != VIPS_INTERPRETATION_sRGB || vips_image_get_format(current.get()) != VIPS_FORMAT_UCHAR) {
    VipsImage* out = nullptr;
    auto r = made(
        vips_colourspace(current.get(), &out, VIPS_INTERPRETATION_sRGB, "source_space", space, nullptr), out);
    if (!r) return r;
    current = std::move(*r);
  }
  auto eight = to_uchar(std::move(current));
  if (!eight) return eight;
  current = std::move(*eight);
  // Guarantees three colour bands for the switch below, so `drop` yields exactly 3 bands and `add`
  // exactly 4.
  if (current.bands() < 3) return fail(fmt::format("unexpected {} bands after conversion", current.bands()));
  switch (alpha) {
    case Alpha::drop:
      return first_bands(current, 3);
    case Alpha::keep:
      return first_bands(current, 4);
    case Alpha::add: {
      // Bands past the fourth are cut, so a 5-band image ends with 4; only a 3-band one gets the
      // constant opaque band.
      if (current.bands() >= 4) return first_bands(current, 4);
      VipsImage* out = nullptr;
      return made(vips_bandjoin_const1(current.get(), &out, 255.0, nullptr), out);
    }
  }
  return current;
}

// Colour is multiplied by alpha, giving float samples: 200 at alpha 128 becomes about 100.4.
// Filtering in this form keeps the colour of transparent pixels from bleeding into visible edges;
// unpremultiply_to_8bit() undoes it.
Result<Image> premultiply(const Image& in) {
  VipsImage* out = nullptr;
  return made(vips_premultiply(in.get(), &out, nullptr), out);
}

Result<Image> unpremultiply_to_8bit(const Image& in) {
  VipsImage* out = nullptr;
  auto r = made(vips_unpremultiply(in.get(), &out, nullptr), out);
  if (!r) return r;
  return to_uchar(std::move(*r));
}

// The rectangle must lie wholly inside the image; libvips reports an error for one that does not,
// it is not trimmed to fit.
Result<Image> crop(const Image& in, int left, int top, int width, int height) {
  VipsImage* out = nullptr;
  return made(vips_crop(in.get(), &out, left, top, width, height, nullptr), out);
}

Result<Image> gaussian_blur(const Image& in, double sigma) {
  VipsImage* out = nullptr;
  auto r = made(vips_gaussblur(in.get(), &out, sigma, "precision", VIPS_PRECISION_FLOAT, nullptr), out);
  if (!r) return r;
  return to_uchar(std::move(*r));
}

Result<std::vector<std::uint8_t>> pixels(const Image& in) {
  if (vips_image_get_format(in.get()) != VIPS_FORMAT_UCHAR) return fail(std::string("not an 8-bit image"));
  size_t size = 0;
  // Runs the whole pipeline into one block without row padding: a 10 × 4 RGB image gives 120
  // bytes. The block belongs to glib, hence the copy and g_free.
  void* memory = vips_image_write_to_memory(in.get(), &size);
  if (memory == nullptr) return fail(take_error());
  const auto* bytes = static_cast<const std::uint8_t*>(memory);
  std::vector<std::uint8_t> out(bytes, bytes + size);
  g_free(memory);
  return out;
}

Result<Image> from_pixels(std::span<const std::uint8_t> samples, int width, int height, int bands) {
  // No image exists yet to show that the library was started, so it is started here.
  if (auto started = init(); !started) return fail(std::move(started.error()));
  // The cast comes first so that the product is computed in size_t, not int. A 2 × 2 RGB image
  // needs exactly 12 samples.
  if (width < 1 || height < 1 || (bands != 3 && bands != 4) ||
      samples.size() != static_cast<std::size_t>(width) * height * bands)
    return fail(std::string("pixel buffer does not match its size"));
  // The samples are copied, so the caller's span need not outlive the image.
  VipsImage* raw = vips_image_new_from_memory_copy(samples.data(), samples.size(), width, height, bands,
                                                   VIPS_FORMAT_UCHAR);
  if (raw == nullptr) return fail(take_error());
  Image image(raw);
  VipsImage* out = nullptr;
  return made(vips_copy(image.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), out);
}

namespace {

// libvips writes no APP0 segment once metadata is stripped: put the
// standard JFIF 1.01 header (no density, no thumbnail) after SOI.
void with_jfif_header(std::vector<std::uint8_t>& jpeg) {
  // The length test comes first because four bytes are read; data not starting with SOI is left
  // alone.
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return;
  // A stream that already has APP0 in this place keeps it, so the segment is never doubled.
  if (jpeg[2] == 0xFF && jpeg[3] == 0xE0) return;
  static constexpr std::uint8_t kApp0[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                           0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  // Offset 2 is just past the SOI marker; the 18 bytes go in there and the rest of the stream
  // shifts back.
  jpeg.insert(jpeg.begin() + 2, std::begin(kApp0), std::end(kApp0));
}

}  // namespace

Result<std::vector<std::uint8_t>> save_jpeg(const Image& in, int quality) {
  void* buffer = nullptr;
  size_t length = 0;
  // The encoder runs in its own statement because saved() takes `buffer` and `length` by value,
  // and both must be filled by then.
  const int rc = vips_jpegsave_buffer(in.get(), &buffer, &length, "Q", quality, "strip", TRUE, "interlace",
                                      FALSE, nullptr);
  auto bytes = saved(rc, buffer, length);
  if (bytes) with_jfif_header(*bytes);
  return bytes;
}

Result<std::vector<std::uint8_t>> save_png(const Image& in, int compression) {
  void* buffer = nullptr;
  size_t length = 0;
  // Trying all the row filters costs encoding time for smaller output; the pixels stay lossless at
  // any compression level.
  const int rc = vips_pngsave_buffer(in.get(), &buffer, &length, "compression", compression, "filter",
                                     VIPS_FOREIGN_PNG_FILTER_ALL, "strip", TRUE, nullptr);
  return saved(rc, buffer, length);
}

Result<std::vector<std::uint8_t>> save_webp(const Image& in, int quality) {
  void* buffer = nullptr;
  size_t length = 0;
  const int rc = vips_webpsave_buffer(in.get(), &buffer, &length, "Q", quality, "strip", TRUE, nullptr);
  return saved(rc, buffer, length);
}

Result<std::vector<std::uint8_t>> save_tiff(const Image& in) {
  void* buffer = nullptr;
  size_t length = 0;
  const int rc = vips_tiffsave_buffer(in.get(), &buffer, &length, "strip", TRUE, nullptr);
  return saved(rc, buffer, length);
}

}  // namespace kal::platform::vips
