/*
 * Stores covers and artist pictures under "full" and derives the smaller 1x and 2x variants from
 * them. Incoming bytes are shrunk when that pays; covers are then staged as a temporary file and
 * moved into place, while artist pictures are written at once and their variants queued on the
 * thumbnail pool. resolve_thumbnail queues a missing variant when its path is asked for and
 * answers with the full picture meanwhile. shrink_image and check_picture share one decode lock;
 * pool jobs have no caller to report to, so their failures are logged or dropped.
 */
#include "helper/library/thumbnail_helper.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "helper/files/atomic_write.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/library/image_digest.hpp"
#include "helper/library/path_text.hpp"
#include "helper/library/thumbnail_pool.hpp"
#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/vips/load.hpp"
#include "platform/vips/ops.hpp"

namespace kal::helper::library {
namespace fs = std::filesystem;
namespace vips = platform::vips;

namespace {

// Rounds to the nearest whole side within 1 to 4294967295: 0.3 gives 1 and 2.5 gives 3. The upper
// bound keeps the conversion defined.
std::uint32_t round_side(double value) {
  const double rounded = std::round(value);
  return rounded < 1 ? 1u : static_cast<std::uint32_t>(std::min(rounded, 4294967295.0));
}

// Folds ASCII letters only, independent of the locale; the leading dot stays, as encode_for
// compares with it.
std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Encodes the 8-bit RGBA or RGB picture as the destination's extension asks.
Result<std::vector<std::uint8_t>> encode_for(const fs::path& destination, const vips::Image& image) {
  const std::string ext = lower_extension(destination);
  if (ext == ".jpg" || ext == ".jpeg") {
    auto rgb = vips::first_bands(image, 3);  // alpha dropped, not composited
    if (!rgb) return fail(std::move(rgb.error()));
    return vips::save_jpeg(*rgb, variant_quality);
  }
  if (ext == ".png") return vips::save_png(image, 6);
  if (ext == ".webp") return vips::save_webp(image, variant_quality);
  if (ext == ".tif" || ext == ".tiff") return vips::save_tiff(image);
  return fail(std::string("The image format could not be determined"));
}

Result<vips::Image> open_full(const fs::path& full) {
  auto opened = vips::open_file(full);
  if (!opened) return fail(std::move(opened.error()));
  return vips::decode(opened->image);
}

void warn_unreadable(const fs::path& full, const std::string& error) {
  log::warn("[Thumbnail] Impossible d'ouvrir {}: {}", quoted_path(full), error);
}

}  // namespace

fs::path covers_dir() {
  return platform::paths::app_data_dir() / "covers";
}

std::vector<fs::path> covers_roots() {
  const fs::path folders[] = {covers_dir()};
  return platform::shell::canonical_roots(folders);
}

// One lock for the whole process, created at first use. It is not recursive: shrink_image and
// check_picture take it themselves, so a caller must not hold it already.
std::mutex& decode_lock() {
  static std::mutex lock;
  return lock;
}

// Creates the missing parents too; a folder that already exists is no error.
Result<void> create_thumbnail_dirs(const fs::path& kind_dir) {
  std::error_code ec;
  fs::create_directories(kind_dir / "full", ec);
  if (ec) return fail(ec.message());
  return {};
}

// An empty answer means "keep the bytes you have", be it because they are small already, cannot be
// decoded, exceed the limits or would not get smaller. Callers then store the original, so this is
// no check that the bytes are a picture; check_picture is.
std::optional<std::vector<std::uint8_t>> shrink_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < shrink_min_bytes) return std::nullopt;
  auto opened = vips::open_buffer(bytes);
  if (!opened) return std::nullopt;
  const vips::Limits limits{shrink_max_pixels};
  // The limits are tested on the opened image, before any wait for the lock or full decode.
  if (!vips::check_limits(opened->image, limits)) return std::nullopt;

  std::vector<std::uint8_t> jpeg;
  {
    // Held from decoding to encoding, so that one large picture at a time is in memory on this
    // path; the size comparison needs no lock.
    std::lock_guard hold(decode_lock());
    auto decoded = vips::decode(opened->image, limits);
    if (!decoded) return std::nullopt;
    vips::Image image = std::move(*decoded);
    const auto w = static_cast<std::uint32_t>(image.width()), h = static_cast<std::uint32_t>(image.height());
    // Only reduces: the factor is below 1 here, and a picture within the bound is re-encoded at
    // its own size.
    if (std::max(w, h) > shrink_side) {
      const double factor =
          std::min(static_cast<double>(shrink_side) / w, static_cast<double>(shrink_side) / h);
      auto resized = vips::resize_to(image, static_cast<int>(round_side(w * factor)),
                                     static_cast<int>(round_side(h * factor)), vips::Kernel::lanczos3);
      if (!resized) return std::nullopt;
      image = std::move(*resized);
    }
    auto rgb = vips::to_srgb8(image, vips::Alpha::drop);
    if (!rgb) return std::nullopt;
    auto encoded = vips::save_jpeg(*rgb, shrink_quality);
    if (!encoded) return std::nullopt;
    jpeg = std::move(*encoded);
  }
  // A re-encoded picture of equal or larger size is discarded, as it would lose quality for
  // nothing.
  if (jpeg.size() < bytes.size()) return jpeg;
  return std::nullopt;
}

// Proves that the data can be read to its end, not only that the header is right. JPEG goes
// through its own data check without the decode lock; other formats are decoded in full under it
// and the result thrown away.
Result<void> check_picture(std::span<const std::uint8_t> bytes) {
  auto opened = vips::open_buffer(bytes);
  if (!opened) return fail("image illisible : " + opened.error());
  const vips::Limits limits{shrink_max_pixels};
  if (auto ok = vips::check_limits(opened->image, limits); !ok) return fail("image illisible : " + ok.error());
  if (opened->format == vips::Format::jpeg) {
    if (auto read = vips::check_jpeg_data(bytes); !read) return fail("image illisible : " + read.error());
    return {};
  }
  std::lock_guard hold(decode_lock());
  if (auto decoded = vips::decode(opened->image, limits); !decoded)
    return fail("image illisible : " + decoded.error());
  return {};
}

// The name comes from the bytes as received, not from the shrunk ones, so the same picture given
// again finds its file before any shrinking.
Result<fs::path> cover_target(const fs::path& covers, std::span<const std::uint8_t> bytes) {
  const fs::path kind = covers / "albums";
  if (auto made = create_thumbnail_dirs(kind); !made) return fail(std::move(made.error()));
  return kind / "full" / (md5_hex(bytes) + ".jpg");
}

Result<StagedCover> stage_cover(const fs::path& covers, std::span<const std::uint8_t> bytes) {
  auto target = cover_target(covers, bytes);
  if (!target) return fail(std::move(target.error()));
  return stage_cover_at(*target, bytes);
}

// First half of storing: the data lands in a temporary file, and nothing appears under the target
// name yet. The result must go to store_staged_cover or discard_staged_cover, or the temporary
// file stays behind.
Result<StagedCover> stage_cover_at(const fs::path& target, std::span<const std::uint8_t> bytes) {
  StagedCover staged;
  staged.target = target;
  // An empty `temp` marks a cover that is already stored; both follow-up calls then have nothing
  // to move or remove.
  if (has_status(staged.target)) return staged;
  const auto shrunk = shrink_image(bytes);
  const std::span<const std::uint8_t> data = shrunk ? std::span<const std::uint8_t>(*shrunk) : bytes;
  // The store is swept whole at start and when an import starts.
  auto written = files::write_temporary(staged.target, data, files::Sweep::none);
  if (!written) return fail(std::move(written.error().message));
  staged.temp = std::move(*written);
  return staged;
}

// Second half of storing: moves the temporary file to its name without replacing a file there,
// then answers the target's path. A second call finds `temp` empty and just gives the path again.
Result<std::string> store_staged_cover(StagedCover& staged) {
  if (!staged.temp.empty()) {
    // Emptied before the move, so that a later discard cannot touch a file this call has dealt
    // with.
    const fs::path temp = std::exchange(staged.temp, fs::path());
    // Equal names hold equal bytes: a file that appeared meanwhile is kept.
    const std::error_code moved = files::move_no_replace(temp, staged.target);
    if (moved) ::unlink(temp.c_str());
    // EEXIST means another call stored the same cover first, which counts as success; the
    // temporary file is removed in either case.
    if (moved && moved.value() != EEXIST) return fail(moved.message());
  }
  return path_text(staged.target);
}

void discard_staged_cover(StagedCover& staged) noexcept {
  if (staged.temp.empty()) return;
  ::unlink(staged.temp.c_str());
  // Cleared so that a repeated discard does nothing.
  staged.temp.clear();
}

Result<std::string> thumbnail_saver(const fs::path& covers, std::span<const std::uint8_t> bytes) {
  auto staged = stage_cover(covers, bytes);
  if (!staged) return fail(std::move(staged.error()));
  return store_staged_cover(*staged);
}

Result<std::string> save_artist_image(const fs::path& kind_dir, std::string_view name,
                                      std::span<const std::uint8_t> bytes) {
  // The name must be a single path component: a "/" or ".." would lead out of the folder, and a
  // NUL would cut the name short in system calls.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fail("Erreur écriture image artiste: invalid file name \"" + std::string(name) + "\"");
  if (auto made = create_thumbnail_dirs(kind_dir); !made) return fail(std::move(made.error()));
  const fs::path target = kind_dir / "full" / std::string(name);
  const auto shrunk = shrink_image(bytes);
  const std::span<const std::uint8_t> data = shrunk ? std::span<const std::uint8_t>(*shrunk) : bytes;
  // The name does not depend on the content here, so a new picture must replace the old one,
  // unlike the covers.
  auto written = files::write_file_atomic(target, data, files::Existing::replace);
  if (!written) return fail("Erreur écriture image artiste: " + written.error().message);
  fs::path x1 = kind_dir / "1x" / std::string(name), x2 = kind_dir / "2x" / std::string(name);
  // The paths are captured by value because the job may run after this function has returned.
  thumbnail_pool::submit([target, x1, x2] { run_portrait_job(target, x1, x2); });
  return path_text(target);
}

// Fits the picture into a square of side `bound`, keeping its proportions and cutting fractions
// off: 1000 × 667 with bound 100 has factor 0.1 and gives 100 × 66. A smaller picture is enlarged,
// 50 × 50 becoming 100 × 100. Neither side may be 0, as both are divisors.
std::pair<std::uint32_t, std::uint32_t> variant_size(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t bound) {
  const double factor = std::min(static_cast<double>(bound) / width, static_cast<double>(bound) / height);
  auto side = [](double value) {
    const double truncated = std::trunc(value);
    if (truncated < 1) return 1u;  // a 1 × 1000 picture keeps one pixel across
    return static_cast<std::uint32_t>(std::min(truncated, 4294967295.0));
  };
  return {side(width * factor), side(height * factor)};
}

Result<void> generate_thumbnail(const vips::Image& picture, std::uint32_t bound,
                                const fs::path& destination) {
  const bool alpha = picture.has_alpha();
  auto rgba = vips::to_srgb8(picture, alpha ? vips::Alpha::keep : vips::Alpha::drop);
  if (!rgba) return fail("Erreur resize: " + rgba.error());
  const auto [w, h] = variant_size(static_cast<std::uint32_t>(rgba->width()),
                                   static_cast<std::uint32_t>(rgba->height()), bound);
  // The resize takes int, so a larger side must be refused before the casts below.
  if (w > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    return fail(std::string("Erreur resize: size out of range"));
  // Starts as an error only because a value is needed; both branches assign it.
  Result<vips::Image> resized = fail(std::string());
  if (alpha) {
    // Colours are weighted by alpha before scaling and divided back afterwards; otherwise the
    // hidden colour of transparent pixels would bleed into the visible edges.
    auto premultiplied = vips::premultiply(*rgba);
    if (!premultiplied) return fail("Erreur resize: " + premultiplied.error());
    auto scaled =
        vips::resize_to(*premultiplied, static_cast<int>(w), static_cast<int>(h), vips::Kernel::lanczos3);
    if (!scaled) return fail("Erreur resize: " + scaled.error());
    resized = vips::unpremultiply_to_8bit(*scaled);
  } else {
    resized = vips::resize_to(*rgba, static_cast<int>(w), static_cast<int>(h), vips::Kernel::lanczos3);
  }
  if (!resized) return fail("Erreur resize: " + resized.error());
  auto encoded = encode_for(destination, *resized);
  if (!encoded) return fail("Erreur save resize: " + encoded.error());
  // Variants come in bursts; their folders are swept whole at start.
  auto written = files::write_file_atomic(destination, *encoded, files::Existing::replace, files::Sweep::none);
  if (!written) return fail("Erreur save resize: " + written.error().message);
  return {};
}

// Runs on the pool. The folder's error code is not read: if the folder is missing, the write in
// generate_thumbnail fails and is logged there.
void run_variant_job(const fs::path& variant, const fs::path& full, std::uint32_t bound) {
  std::error_code ec;
  fs::create_directories(variant.parent_path(), ec);
  auto picture = open_full(full);
  if (!picture) return warn_unreadable(full, picture.error());
  if (auto made = generate_thumbnail(*picture, bound, variant); !made)
    log::warn("[Thumbnail] Erreur génération: {}", made.error());
}

// Decodes the full picture once for both variants. The two are independent: a failed 1x does not
// keep the 2x from being tried, and neither failure is reported.
void run_portrait_job(const fs::path& full, const fs::path& x1, const fs::path& x2) {
  auto picture = open_full(full);
  if (!picture) return warn_unreadable(full, picture.error());
  std::error_code ec;
  fs::create_directories(x1.parent_path(), ec);
  static_cast<void>(generate_thumbnail(*picture, bound_1x, x1));
  fs::create_directories(x2.parent_path(), ec);
  static_cast<void>(generate_thumbnail(*picture, bound_2x, x2));
}

// Answers a path that can be shown now: the one asked for if it exists, else its full picture
// while the variant is made in the background. Nothing is answered when the path is no variant or
// its full picture is missing.
std::optional<std::string> resolve_thumbnail(std::string_view path) {
  if (has_status(fs::path(std::string(path)))) return std::string(path);
  const std::string slashed = replace_all(std::string(path), "\\", "/");
  std::uint32_t bound = 0;
  std::string full;
  // The 1x folder is tested first, so a path holding both names counts as 1x.
  if (slashed.find("/1x/") != std::string::npos) {
    bound = bound_1x;
    full = replace_all(slashed, "/1x/", "/full/");
  } else if (slashed.find("/2x/") != std::string::npos) {
    bound = bound_2x;
    full = replace_all(slashed, "/2x/", "/full/");
  } else {
    return std::nullopt;
  }
  if (!has_status(fs::path(full))) return std::nullopt;
  // Variant files are written only inside the covers folder.
  const auto roots = covers_roots();
  // The source must exist and the target need not, hence two different checks; the job gets their
  // results and not the received text.
  const auto source = platform::shell::contained_existing(full, roots);
  const auto target = platform::shell::contained_target(slashed, roots);
  if (!source || !target) return std::nullopt;
  thumbnail_pool::submit(
      [variant = *target, from = *source, bound] { run_variant_job(variant, from, bound); });
  return full;
}

// Prefers the 2x file of the same name beside the given file's folder: "c/full/a.jpg" is looked up
// as "c/2x/a.jpg".
std::optional<std::string> cover_data_url(const fs::path& path) {
  std::optional<std::vector<std::uint8_t>> bytes;
  // Asks for two folder levels above the file. The last comparison excludes a file directly in
  // "/", whose parent is its own parent.
  if (path.has_filename() && path.has_parent_path() && path.parent_path().has_parent_path() &&
      path.parent_path() != path.parent_path().parent_path()) {
    auto beside = files::read_file_bounded(path.parent_path().parent_path() / "2x" / path.filename(),
                                           max_cover_file_bytes);
    // A missing, unreadable or too large 2x file is no error; the given file is read instead.
    if (beside) bytes = std::move(*beside);
  }
  if (!bytes) {
    auto own = files::read_file_bounded(path, max_cover_file_bytes);
    if (!own) return std::nullopt;
    bytes = std::move(*own);
  }
  return "data:image/jpeg;base64," + base64(*bytes);
}

}  // namespace kal::helper::library
