/*
 * Finds a station logo on disk or downloads it, reduces it and stores it as PNG. fetch_logo looks
 * for the file, then for a remembered failure, and only then asks the network, at an address
 * thumbnail_address may have rewritten. The body goes to save_logo on the blocking pool, which
 * decodes, averages down and writes. Folder, media host and failed addresses sit in one
 * process-wide state behind a mutex, which is not held during download or decoding.
 */
#include "service/radio/radio_logo.hpp"

#include <cmath>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "core/radio/ico.hpp"
#include "helper/files/atomic_write.hpp"
#include "helper/library/image_digest.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/vips/load.hpp"
#include "platform/vips/ops.hpp"

namespace kal::service::radio {

namespace fs = std::filesystem;
namespace vips = platform::vips;

namespace {

constexpr std::chrono::seconds download_timeout{10};

// `mutex` guards the other three fields. An unset `folder` means the default one under the covers
// folder; `failed` holds addresses as the caller gave them, before any rewriting.
struct LogoState {
  std::mutex mutex;
  std::optional<fs::path> folder;
  std::string media_host{media_host_default};
  std::set<std::string, std::less<>> failed;  // logo::FAILED
};

LogoState& STATE() {
  static LogoState* state = new LogoState();  // lives until the process ends
  return *state;
}

// Each target sample the mean of its sources: source column i feeds target
// column i·w′/w, rows alike.
std::vector<std::uint8_t> area_average(const std::vector<std::uint8_t>& in, int w, int h, int bands, int tw, int th) {
  // Needs tw <= w and th <= h, as logo_size gives. Then each target cell receives at least one
  // source sample; enlarging would leave cells with a count of 0 and divide by it below.
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(tw) * th * bands, 0);
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(tw) * th, 0);
  for (int y = 0; y < h; ++y) {
    // The product is taken in 64 bits because a very tall, narrow picture overflows int: row
    // 10,000,000 times 256 is already past 2^31.
    const std::size_t ty = static_cast<std::size_t>(static_cast<std::int64_t>(y) * th / h);
    for (int x = 0; x < w; ++x) {
      const std::size_t tx = static_cast<std::size_t>(static_cast<std::int64_t>(x) * tw / w);
      const std::size_t cell = ty * tw + tx;
      const std::uint8_t* src = &in[(static_cast<std::size_t>(y) * w + x) * bands];
      for (int b = 0; b < bands; ++b) sums[cell * bands + b] += src[b];
      ++counts[cell];
    }
  }
  std::vector<std::uint8_t> out(sums.size());
  for (std::size_t cell = 0; cell < counts.size(); ++cell)
    for (int b = 0; b < bands; ++b) {
      const std::uint64_t n = counts[cell];
      // Adding n / 2 rounds to nearest instead of down: samples 3 and 4 give (7 + 1) / 2 = 4.
      out[cell * bands + b] = static_cast<std::uint8_t>((sums[cell * bands + b] + n / 2) / n);
    }
  return out;
}

fs::path logo_folder() {
  {
    std::lock_guard lock(STATE().mutex);
    if (STATE().folder) return *STATE().folder;
  }
  return helper::library::covers_dir() / "radios";
}

}  // namespace

std::pair<int, int> logo_size(int width, int height) {
  if (width <= logo_side && height <= logo_side) return {width, height};
  // The smaller ratio wins so that both sides fit: 1000 × 500 gives 0.256 and becomes 256 × 128. A
  // thin picture keeps at least one pixel: 5000 × 4 would round to a height of 0 and becomes 256 ×
  // 1.
  const double scale = std::min(static_cast<double>(logo_side) / width, static_cast<double>(logo_side) / height);
  const auto side = [scale](int v) { return std::max(1, static_cast<int>(std::lround(v * scale))); };
  return {side(width), side(height)};
}

std::string thumbnail_address(std::string_view address, std::string_view media_host) {
  const std::string host_slash = std::string(media_host) + "/";
  if (media_host.empty() || address.find(host_slash) == std::string_view::npos ||
      address.find("/thumb/") == std::string_view::npos)
    return std::string(address);
  // A slash is certain to be found, since the test above required "/thumb/".
  const std::size_t slash = address.rfind('/');
  const std::string_view base = address.substr(0, slash);
  const std::string_view segment = address.substr(slash + 1);
  // Only a width written as digits right before "px-" is replaced, and text ahead of it is kept:
  // "page1-120px-Name.png" becomes "page1-330px-Name.png". A last segment such as "px-Name.png"
  // has no digits there and leaves the address unchanged.
  const std::size_t px = segment.find("px-");
  if (px == std::string_view::npos || px == 0 || segment[px - 1] < '0' || segment[px - 1] > '9')
    return std::string(address);
  std::string_view prefix = segment.substr(0, px);
  while (!prefix.empty() && prefix.back() >= '0' && prefix.back() <= '9') prefix.remove_suffix(1);
  return std::string(base) + "/" + std::string(prefix) + "330px-" + std::string(segment.substr(px + 3));
}

namespace {

// The picture as 8-bit sRGB, alpha kept: an allow-listed format through the
// library, an icon through our own reader.
std::optional<vips::Image> srgb_picture(std::span<const std::uint8_t> bytes) {
  const vips::Limits limits{max_logo_pixels};
  if (core::radio::ico::is_ico(bytes)) {
    auto icon = core::radio::ico::read(bytes);
    if (!icon) return std::nullopt;
    // An icon entry comes either as ready RGBA samples, wrapped here as four bands, or as an
    // embedded PNG, which takes the same open, limit and decode steps as other formats.
    if (icon->png.empty()) {
      auto image = vips::from_pixels(icon->rgba, icon->width, icon->height, 4);
      return image ? std::optional(std::move(*image)) : std::nullopt;
    }
    if (!vips::sniff_bytes(icon->png)) return std::nullopt;
    bytes = icon->png;
  }
  auto opened = vips::open_buffer(bytes);
  if (!opened) return std::nullopt;
  // The size is checked before decoding, so an oversized picture is refused without expanding its
  // pixels.
  if (!vips::check_limits(opened->image, limits)) return std::nullopt;
  auto decoded = vips::decode(opened->image, limits);
  if (!decoded) return std::nullopt;
  auto srgb = vips::to_srgb8(*decoded, vips::Alpha::keep);
  return srgb ? std::optional(std::move(*srgb)) : std::nullopt;
}

}  // namespace

bool save_logo(std::span<const std::uint8_t> bytes, const fs::path& target) {
  auto srgb = srgb_picture(bytes);
  if (!srgb) return false;
  const int w = srgb->width(), h = srgb->height(), bands = srgb->bands();
  if (bands != 3 && bands != 4) return false;
  auto samples = vips::pixels(*srgb);
  if (!samples) return false;
  const auto [tw, th] = logo_size(w, h);
  // A picture that already fits skips the averaging and is only re-encoded.
  if (tw != w || th != h) *samples = area_average(*samples, w, h, bands, tw, th);
  auto image = vips::from_pixels(*samples, tw, th, bands);
  if (!image) return false;
  auto png = vips::save_png(*image, 6);
  if (!png) return false;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return false;
  return helper::files::write_file_atomic(target, *png, helper::files::Existing::keep).has_value();
}

void set_logo_folder(fs::path folder) {
  std::lock_guard lock(STATE().mutex);
  STATE().folder = std::move(folder);
}

void set_media_host(std::string host) {
  std::lock_guard lock(STATE().mutex);
  STATE().media_host = std::move(host);
}

void reset_logo_failures() {
  std::lock_guard lock(STATE().mutex);
  STATE().failed.clear();
}

std::optional<std::string> fetch_logo(const std::string& address) {
  if (!address.starts_with("http")) return std::nullopt;
  // Hashes the address as given, not the rewritten thumbnail one, so changing the media host does
  // not rename stored logos.
  const fs::path target = logo_folder() / (helper::library::md5_hex(std::string_view(address)) + ".png");
  std::error_code ec;
  // Tested before the failure list, so a file already in place is returned even for an address
  // that failed earlier. symlink_status does not follow links: a link counts as present whatever
  // it points to.
  if (fs::exists(fs::symlink_status(target, ec))) return target.string();
  std::string host;
  {
    std::lock_guard lock(STATE().mutex);
    if (STATE().failed.contains(address)) return std::nullopt;
    host = STATE().media_host;
  }
  platform::curl::Request request;
  request.url = thumbnail_address(address, host);
  request.timeout = download_timeout;
  request.body_cap = max_logo_bytes;
  const auto response =
      platform::curl::CLIENT().send(request, [](long status) { return status >= 200 && status <= 299; });
  bool stored = false;
  if (response && response->status >= 200 && response->status <= 299 && response->body.size() <= max_logo_bytes) {
    const std::string& body = response->body;
    // The job borrows `body` and `target` by reference, so it must be waited for before they go
    // out of scope; job.get() below does that.
    auto job = platform::runtime::run_blocking([&body, &target] {
      return save_logo({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, target);
    });
    try {
      // get() rethrows what the job threw; a standard exception then counts as an ordinary failed
      // logo.
      stored = job.get();
    } catch (const std::exception&) {
      stored = false;
    }
  }
  if (stored) return target.string();
  // A timeout, a refused status and an undecodable picture all end here alike: the address is
  // skipped until reset_logo_failures or the end of the process.
  std::lock_guard lock(STATE().mutex);
  STATE().failed.insert(address);
  return std::nullopt;
}

}  // namespace kal::service::radio
