#include "platform/vips/vips.hpp"

#include <vips/vips.h>
// Needs vips.h first.
#include <vips/vector.h>

#include <mutex>

namespace kal::platform::vips {

Result<void> init() {
  static std::once_flag once;
  static bool started = false;
  static std::string failure;
  std::call_once(once, [] {
    if (vips_init("kalvestra") != 0) {
      failure = take_error("libvips could not start");
      return;
    }
    vips_block_untrusted_set(TRUE);
    // Untrusted already; named so that a build marking them otherwise changes nothing.
    for (const char* name : {"VipsForeignLoadSvg", "VipsForeignLoadPdf", "VipsForeignLoadMagick"})
      vips_operation_block_set(name, TRUE);
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    // No run-time compiled (orc) kernels: liborc 0.4.33 frees compiled code
    // without its lock, so the resizes of several threads, each compiling and
    // freeing its own kernels, corrupt orc's code list and then the heap.
    vips_vector_set_enabled(FALSE);
    started = true;
  });
  if (!started) return fail(failure);
  return {};
}

std::string take_error(std::string_view fallback) {
  char* copy = vips_error_buffer_copy();  // copies and clears
  std::string text = copy != nullptr ? copy : "";
  g_free(copy);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = fallback;
  return text;
}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = other.image_;
    other.image_ = nullptr;
  }
  return *this;
}

Image::~Image() {
  if (image_ != nullptr) g_object_unref(image_);
}

Image Image::share() const noexcept {
  if (image_ != nullptr) g_object_ref(image_);
  return Image(image_);
}

int Image::width() const noexcept {
  return vips_image_get_width(image_);
}
int Image::height() const noexcept {
  return vips_image_get_height(image_);
}
int Image::bands() const noexcept {
  return vips_image_get_bands(image_);
}
int Image::pixel_bytes() const noexcept {
  return static_cast<int>(VIPS_IMAGE_SIZEOF_PEL(image_));
}
bool Image::has_alpha() const noexcept {
  return vips_image_hasalpha(image_) != 0;
}

}  // namespace kal::platform::vips
