#pragma once
// libvips behind move-only handles and one error maker. glib and vips headers
// stay in the .cpp files of this folder.
#include <string>
#include <string_view>

#include "platform/result.hpp"

typedef struct _VipsImage VipsImage;

namespace kal::platform::vips {

// Starts libvips once for the process: untrusted loaders blocked (and SVG and
// PDF by name), one worker per pipeline (our own pools give the parallelism),
// no operation cache, no orc kernels (not safe on several threads at once).
// Every function of this folder calls it; any thread. Fails when the library
// cannot start.
Result<void> init();

// The library's pending error text, trailing newlines trimmed, and clears it;
// `fallback` when the library left none. The buffer is process-wide: under
// concurrent failures a text may travel to another thread's error.
std::string take_error(std::string_view fallback = "unknown image library error");

// One reference to a VipsImage; unreferenced on destruction.
class Image {
 public:
  Image() noexcept = default;
  explicit Image(VipsImage* owned) noexcept : image_(owned) {}
  Image(Image&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  // A second reference to the same image.
  Image share() const noexcept;

  VipsImage* get() const noexcept { return image_; }
  explicit operator bool() const noexcept { return image_ != nullptr; }

  int width() const noexcept;
  int height() const noexcept;
  int bands() const noexcept;
  // Bytes of one decoded pixel (bands × sample size).
  int pixel_bytes() const noexcept;
  // An alpha band by the library's rules (grey + alpha, RGBA, CMYK + alpha).
  bool has_alpha() const noexcept;

 private:
  VipsImage* image_ = nullptr;
};

}  // namespace kal::platform::vips
