/*
 * Opens pictures from memory or a file through libvips, limited to the loaders in one table, and
 * decodes them under size limits. Each way in calls init first, wraps the input in a Source, lets
 * sniff choose the format from the content, and has load_as open it. Opening reads the header; the
 * pixels are produced later, when decode copies the image to memory, so check_limits can refuse a
 * picture before its pixels take up memory. libvips reports through an error buffer, which is
 * turned into a failure or cleared.
 */
#include "platform/vips/load.hpp"

#include <fmt/core.h>
#include <vips/vips.h>

#include <array>
#include <cstring>
#include <utility>

namespace kal::platform::vips {
namespace {

// A VipsSource reference, unreferenced on destruction.
struct Source {
  VipsSource* source = nullptr;
  explicit Source(VipsSource* owned) noexcept : source(owned) {}
  // Emptied so that only one of the two drops the reference.
  Source(Source&& other) noexcept : source(other.source) { other.source = nullptr; }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  Source& operator=(Source&&) = delete;
  ~Source() {
    if (source != nullptr) g_object_unref(source);
  }
};

struct Loader {
  // Compared as a string with what vips_foreign_find_load_source returns, so it must match the
  // libvips class name exactly.
  const char* class_name;  // the source loader the sniffer names
  Format format;
};

// The allow-list: nothing else is ever opened.
constexpr std::array<Loader, 6> allowed = {{
    {"VipsForeignLoadJpegSource", Format::jpeg},
    {"VipsForeignLoadPngSource", Format::png},
    {"VipsForeignLoadNsgifSource", Format::gif},
    {"VipsForeignLoadWebpSource", Format::webp},
    {"VipsForeignLoadTiffSource", Format::tiff},
    {"VipsForeignLoadHeifSource", Format::heif},
}};

// Read errors fail the load (a truncated picture is not a picture).
Result<Image> load_as(VipsSource* source, Format format) {
  VipsImage* out = nullptr;
  // Stays -1 for a value outside the enumerators, which then fails like a read error.
  int rc = -1;
  const auto fail_on = VIPS_FAIL_ON_TRUNCATED;
  // Sequential access reads the pixels once, top to bottom, without first unpacking the whole
  // picture; the image must be consumed in that order.
  const auto access = VIPS_ACCESS_SEQUENTIAL;
  switch (format) {
    case Format::jpeg:
      rc = vips_jpegload_source(source, &out, "fail_on", fail_on, "access", access, nullptr);
      break;
    case Format::png:
      rc = vips_pngload_source(source, &out, "fail_on", fail_on, "access", access, nullptr);
      break;
    case Format::gif:
      rc = vips_gifload_source(source, &out, "fail_on", fail_on, "access", access, nullptr);
      break;
    case Format::webp:
      rc = vips_webpload_source(source, &out, "fail_on", fail_on, "access", access, nullptr);
      break;
    case Format::tiff:
      rc = vips_tiffload_source(source, &out, "fail_on", fail_on, "access", access, nullptr);
      break;
    case Format::heif:
      rc = vips_heifload_source(source, &out, "fail_on", fail_on, "access", access, nullptr);
      break;
  }
  if (rc != 0) return fail(take_error("the picture cannot be read"));
  return Image(out);
}

std::optional<Format> sniff(VipsSource* source) {
  const char* name = vips_foreign_find_load_source(source);
  // Content that no loader knows is an answer here, not an error; a message left in the buffer
  // would show up in a later, unrelated failure.
  vips_error_clear();
  if (name == nullptr) return std::nullopt;
  for (const auto& loader : allowed)
    if (std::strcmp(loader.class_name, name) == 0) return loader.format;
  // libvips has a loader for it, but not one in the table; callers cannot tell this from unknown
  // content.
  return std::nullopt;
}

// The loader follows from the content alone; a file's extension plays no part.
Result<Opened> open_source(VipsSource* source) {
  const auto format = sniff(source);
  if (!format) return fail(std::string("the content is not in a known image format"));
  auto image = load_as(source, *format);
  if (!image) return fail(std::move(image.error()));
  return Opened{std::move(*image), *format};
}

Result<Source> file_source(const std::filesystem::path& path) {
  // A plain file name: no "[options]" suffix is parsed from it.
  Source source{vips_source_new_from_file(path.c_str())};
  if (source.source == nullptr) return fail(take_error("the file cannot be opened"));
  return source;
}

}  // namespace

std::string_view format_name(Format format) noexcept {
  switch (format) {
    case Format::jpeg:
      return "JPEG";
    case Format::png:
      return "PNG";
    case Format::gif:
      return "GIF";
    case Format::webp:
      return "WebP";
    case Format::tiff:
      return "TIFF";
    case Format::heif:
      return "HEIF";
  }
  return "?";
}

// Expects the extension without its dot, in any ASCII case: "JPG" matches, ".jpg" does not. heic
// and avif both map to heif, as one loader reads them.
std::optional<Format> format_from_extension(std::string_view extension) noexcept {
  std::string lower(extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::pair<std::string_view, Format> table[] = {
      {"jpg", Format::jpeg},  {"jpeg", Format::jpeg}, {"jpe", Format::jpeg},  {"png", Format::png},
      {"gif", Format::gif},   {"webp", Format::webp}, {"tif", Format::tiff},  {"tiff", Format::tiff},
      {"heic", Format::heif}, {"heif", Format::heif}, {"avif", Format::heif},
  };
  for (const auto& [name, format] : table)
    if (lower == name) return format;
  return std::nullopt;
}

// The source refers to `bytes` without copying them, and pixels are read only on demand, so the
// bytes must stay alive until the image has been decoded.
Result<Opened> open_buffer(std::span<const std::uint8_t> bytes) {
  if (auto started = init(); !started) return fail(std::move(started.error()));
  if (bytes.empty()) return fail(std::string("the content is not in a known image format"));
  Source source{vips_source_new_from_memory(bytes.data(), bytes.size())};
  if (source.source == nullptr) return fail(take_error());
  return open_source(source.source);
}

// Empty input, a failed init and unknown content all give nullopt.
std::optional<Format> sniff_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || !init()) return std::nullopt;
  Source source{vips_source_new_from_memory(bytes.data(), bytes.size())};
  if (source.source == nullptr) {
    // No error is returned from here, so the message is dropped.
    vips_error_clear();
    return std::nullopt;
  }
  return sniff(source.source);
}

Result<Opened> open_file(const std::filesystem::path& path) {
  if (auto started = init(); !started) return fail(std::move(started.error()));
  auto source = file_source(path);
  if (!source) return fail(std::move(source.error()));
  return open_source(source->source);
}

Result<Opened> open_file_as(const std::filesystem::path& path, Format format) {
  if (auto started = init(); !started) return fail(std::move(started.error()));
  auto source = file_source(path);
  if (!source) return fail(std::move(source.error()));
  const auto found = sniff(source->source);
  // `found` is an optional: when nothing was recognised it differs from every format, so that case
  // fails here too.
  if (found != format) return fail(fmt::format("the content is not a {} picture", format_name(format)));
  auto image = load_as(source->source, format);
  if (!image) return fail(std::move(image.error()));
  return Opened{std::move(*image), format};
}

// Works from the header's dimensions, without decoding. A limit of 0 is switched off.
Result<void> check_limits(const Image& header, const Limits& limits) {
  const auto w = static_cast<std::uint64_t>(header.width());
  const auto h = static_cast<std::uint64_t>(header.height());
  const auto pixels = w * h;  // both < 2^31: no overflow
  const bool too_many = limits.max_pixels != 0 && pixels > limits.max_pixels;
  // Divides the limit instead of multiplying the pixels, which could overflow. With max_bytes 100
  // and 3 bytes a pixel, 100 / 3 = 33: 33 pixels (99 bytes) pass, 34 (102 bytes) do not. The max
  // keeps the divisor from being 0.
  const bool too_big =
      limits.max_bytes != 0 &&
      pixels > limits.max_bytes / static_cast<std::uint64_t>(std::max(1, header.pixel_bytes()));
  if (too_many || too_big) return fail(fmt::format("memory limit exceeded: {} × {} pixels", w, h));
  return {};
}

Result<Image> decode(const Image& header, const Limits& limits) {
  if (auto ok = check_limits(header, limits); !ok) return fail(std::move(ok.error()));
  // This runs the loader over the whole picture, so a file cut short after its header fails here
  // and not when it was opened.
  VipsImage* decoded = vips_image_copy_memory(header.get());
  if (decoded == nullptr) return fail(take_error("the picture cannot be decoded"));
  return Image(decoded);
}

// Checks that JPEG data decodes to its end, keeping no pixels. Shrinking by 8 on load still reads
// all the compressed data but produces about 1/64 of the pixels: 4000 × 3000 becomes 500 × 375.
Result<void> check_jpeg_data(std::span<const std::uint8_t> bytes) {
  if (auto started = init(); !started) return fail(std::move(started.error()));
  Source source{vips_source_new_from_memory(bytes.data(), bytes.size())};
  if (source.source == nullptr) return fail(take_error());
  VipsImage* out = nullptr;
  if (vips_jpegload_source(source.source, &out, "shrink", 8, "fail_on", VIPS_FAIL_ON_TRUNCATED, "access",
                           VIPS_ACCESS_SEQUENTIAL, nullptr) != 0)
    return fail(take_error("the picture cannot be read"));
  Image header(out);
  // Opening has read only the header; this copy forces the rest through the decoder, where
  // truncation shows.
  VipsImage* decoded = vips_image_copy_memory(header.get());
  if (decoded == nullptr) return fail(take_error("the picture cannot be decoded"));
  // The pixels go unused; reaching this point is the result.
  Image pixels(decoded);
  return {};
}

}  // namespace kal::platform::vips
