#pragma once
// Opening pictures: the format is sniffed from the content and must be one of
// an allow-list of trusted loaders; only the header is read, so that the
// pixel count can be checked before anything is decoded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/result.hpp"
#include "platform/vips/vips.hpp"

namespace kal::platform::vips {

// The formats we decode. BMP, ICO, TGA and the rest come only through the
// untrusted ImageMagick loader and are refused like unknown content; so are
// SVG and PDF.
enum class Format { jpeg, png, gif, webp, tiff, heif };

std::string_view format_name(Format format) noexcept;

// The format whose usual file extension is `extension` (ASCII case ignored,
// no dot): jpg jpeg jpe png gif webp tif tiff heic heif avif.
std::optional<Format> format_from_extension(std::string_view extension) noexcept;

// A picture whose header has been read and whose pixels have not.
struct Opened {
  Image image;
  Format format;
};

// Sniffs and opens `bytes` lazily. The bytes must outlive the image and every
// image made from it until it has been decoded (decode() copies the pixels).
// Error: the library's text, or a refusal of an unknown or untrusted format.
Result<Opened> open_buffer(std::span<const std::uint8_t> bytes);

// The format of `bytes` (the first few KiB of a file are enough) when it is
// one we decode; nothing for any other content. Nothing is decoded.
std::optional<Format> sniff_bytes(std::span<const std::uint8_t> bytes);

// The same for a file, read through the library as pixels are needed.
Result<Opened> open_file(const std::filesystem::path& path);

// The file opened with the loader of `format`; content of another format fails.
Result<Opened> open_file_as(const std::filesystem::path& path, Format format);

// Decode caps, checked against the header.
struct Limits {
  std::uint64_t max_pixels = 0;                    // width × height; 0: no cap
  std::uint64_t max_bytes = 512ull * 1024 * 1024;  // decoded size; 0: no cap
};

// Fails with "memory limit exceeded: {w} × {h} pixels" above a cap.
Result<void> check_limits(const Image& header, const Limits& limits);

// The pixels decoded into memory (after check_limits). Error: the decoder's
// text (unreadable or truncated data).
Result<Image> decode(const Image& header, const Limits& limits = {});

// A JPEG read through at an eighth of its size: every coefficient is still
// decoded, so broken or truncated data fails as a full decode would, for a
// fraction of the work. Error: the decoder's text.
Result<void> check_jpeg_data(std::span<const std::uint8_t> bytes);

}  // namespace kal::platform::vips
