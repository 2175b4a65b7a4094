#pragma once
// Data URLs of pictures for the user interface. The MIME type written into the
// URL is never the text a file states: it is one of a few image types, so a
// crafted type cannot smuggle anything into the page.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kal::core::audio_metadata {

// Standard Base64 (RFC 4648) with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The stated type when it is an allowed image type (compared ignoring ASCII
// case and surrounding spaces, returned in lower case); otherwise the type
// sniffed from the bytes; otherwise "application/octet-stream". Allowed:
// image/jpeg, image/png, image/gif, image/webp, image/bmp, image/avif,
// image/tiff.
std::string_view safe_image_type(std::string_view stated, std::span<const std::uint8_t> bytes);

// "data:" + safe_image_type(stated, bytes) + ";base64," + Base64 of the bytes.
std::string image_data_url(std::string_view stated, std::span<const std::uint8_t> bytes);

}  // namespace kal::core::audio_metadata
