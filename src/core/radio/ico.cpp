/*
 * Picks one picture out of an icon file: read walks the directory, orders the entries by announced
 * area and returns the first it can use. A PNG entry is handed back undecoded as a view into the
 * caller's bytes, so those bytes must outlive the Picture; a bitmap entry goes through
 * read_bitmap, which fills a buffer the Picture owns. The u16 and u32 helpers do no bounds check,
 * so their callers compare sizes first.
 */
#include "core/radio/ico.hpp"

#include <algorithm>

namespace kal::core::radio::ico {

namespace {

constexpr int max_side = 1024;

std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // The top byte is widened before its shift, because as an int it could reach the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool is_png(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return data.size() >= 8 && std::equal(signature, signature + 8, data.begin());
}

// A BITMAPINFOHEADER bitmap of 24 or 32 bits without compression, its
// height doubled for the AND mask that follows the colours.
std::optional<Picture> read_bitmap(std::span<const std::uint8_t> data) {
  if (data.size() < 40 || u32(data, 0) < 40) return std::nullopt;
  const auto width = static_cast<std::int32_t>(u32(data, 4));
  const auto doubled = static_cast<std::int32_t>(u32(data, 8));
  const std::uint32_t bits = u16(data, 14);
  if (u32(data, 16) != 0 || (bits != 24 && bits != 32)) return std::nullopt;
  // Read as signed, a negative height (rows stored top-down) is refused here. The limit of 1024 a
  // side keeps the RGBA buffer at 4 MiB or less.
  if (width <= 0 || width > max_side || doubled <= 0 || doubled % 2 != 0 || doubled / 2 > max_side)
    return std::nullopt;
  const int height = doubled / 2;
  const std::size_t bytes_per_pixel = bits / 8;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes, stored as 12. The mask holds one
  // bit per pixel with the same padding, so 33 pixels take 8 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * bytes_per_pixel + 3) / 4 * 4;
  const std::size_t mask_stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  const std::size_t colours = u32(data, 0);
  const std::size_t mask = colours + stride * height;
  if (mask > data.size()) return std::nullopt;
  // A missing or cut mask does not reject the bitmap; it counts as having none.
  const bool has_mask = mask + mask_stride * height <= data.size();
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  bool any_alpha = false;
  for (int row = 0; row < height; ++row) {
    const std::size_t source = colours + stride * (height - 1 - row);  // bottom-up
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &data[source + x * bytes_per_pixel];
      std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(row) * width + x) * 4];
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = bits == 32 ? p[3] : 255;
      // Stays false for 24 bits, and for 32 bits when every fourth byte is zero; such a picture
      // would be wholly invisible if its alpha were taken literally.
      any_alpha = any_alpha || (bits == 32 && p[3] != 0);
    }
  }
  // Without alpha samples, the AND mask says which pixels are transparent.
  if (!any_alpha && has_mask) {
    for (int row = 0; row < height; ++row) {
      const std::size_t source = mask + mask_stride * (height - 1 - row);
      for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of the row's second byte.
        const bool clear = (data[source + x / 8] >> (7 - x % 8)) & 1;
        picture.rgba[(static_cast<std::size_t>(row) * width + x) * 4 + 3] = clear ? 0 : 255;
      }
    }
  } else if (!any_alpha) {
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  }
  return picture;
}

}  // namespace

bool is_ico(std::span<const std::uint8_t> bytes) noexcept {
  return bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0;
}

std::optional<Picture> read(std::span<const std::uint8_t> bytes) {
  if (!is_ico(bytes)) return std::nullopt;
  const std::size_t count = u16(bytes, 4);
  if (count == 0 || 6 + count * 16 > bytes.size()) return std::nullopt;
  struct Entry {
    std::uint32_t area;
    std::size_t index;
    std::span<const std::uint8_t> data;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * 16;
    // A side of 256 does not fit in the byte and is written as 0.
    const std::uint32_t w = bytes[at] == 0 ? 256 : bytes[at];
    const std::uint32_t h = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
    const std::uint64_t size = u32(bytes, at + 8);
    const std::uint64_t offset = u32(bytes, at + 12);
    // Added in 64 bits, so two large 32-bit values cannot wrap round and pass. A bad entry is
    // skipped and the others still count.
    if (offset + size > bytes.size() || size == 0) continue;
    entries.push_back({w * h, i, bytes.subspan(offset, size)});
  }
  // Largest first; equal sizes in directory order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // std::sort is not stable, hence the index as tie-break.
    return a.area != b.area ? a.area > b.area : a.index < b.index;
  });
  for (const Entry& entry : entries) {
    if (is_png(entry.data)) return Picture{entry.data, {}, 0, 0};
    // A bitmap that cannot be read gives way to the next entry, while a PNG is accepted on its
    // signature alone.
    if (auto bitmap = read_bitmap(entry.data)) return bitmap;
  }
  return std::nullopt;
}

}  // namespace kal::core::radio::ico
