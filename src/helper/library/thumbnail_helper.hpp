#pragma once
// The cover image store and its thumbnail variants. The covers folder holds a
// folder per kind ("albums", "artists", "podcasts") with "full" for stored
// images and "1x" (250 px) and "2x" (500 px) beside it; a variant's path is
// its full-size path with "/full/" replaced by "/1x/" or "/2x/". Blocking file
// work on the caller's thread unless said otherwise; any thread.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "platform/vips/vips.hpp"

namespace kal::helper::library {

inline constexpr std::size_t shrink_min_bytes = 600000;
inline constexpr std::uint64_t shrink_max_pixels = 40000000;
inline constexpr std::uint32_t shrink_side = 1500;
inline constexpr int shrink_quality = 88;
inline constexpr std::uint32_t bound_1x = 250;
inline constexpr std::uint32_t bound_2x = 500;
inline constexpr int variant_quality = 75;
// Largest stored file read whole (data URLs).
inline constexpr std::uint64_t max_cover_file_bytes = 64ull * 1024 * 1024;

// "covers" in the application data directory.
std::filesystem::path covers_dir();
// The covers folder made canonical; none while it is missing (or relative).
std::vector<std::filesystem::path> covers_roots();

// DECODE_LOCK: one full-size decode and re-encode at a time in the process.
std::mutex& decode_lock();

// Creates the kind folder with its parents, then its "full" folder (0777
// before the umask). Error: the system's text.
Result<void> create_thumbnail_dirs(const std::filesystem::path& kind_dir);

// A smaller JPEG (quality 88, at most 1500 px a side) of a picture of at
// least 600,000 bytes and at most 40,000,000 pixels, when that is shorter
// than the input; none otherwise (also for anything unreadable). Never fails.
std::optional<std::vector<std::uint8_t>> shrink_image(std::span<const std::uint8_t> bytes);

// Whether `bytes` decode as a picture of at most shrink_max_pixels pixels
// (the size is read from the header before any pixel). Error: "image
// illisible : {}" with the image library's text.
Result<void> check_picture(std::span<const std::uint8_t> bytes);

// Stores album cover bytes under covers/albums/full/{md5}.jpg (shrunk when
// that helps) unless that file is present, and answers its path as text.
// Errors: the system's text (folder creation or write).
Result<std::string> thumbnail_saver(const std::filesystem::path& covers, std::span<const std::uint8_t> bytes);

// thumbnail_saver in two steps, so that its slow part (shrinking, writing,
// syncing) may run before the cover may be stored: stage_cover makes the
// folders and, unless the stored file is present already, writes the bytes
// synced under a temporary name beside it; store_staged_cover renames them
// into place (a file stored meanwhile is kept) and answers the stored path;
// discard_staged_cover removes a staged file never stored. Errors: the
// system's text.
struct StagedCover {
  std::filesystem::path target;
  std::filesystem::path temp;  // empty when nothing is left to move
};
Result<StagedCover> stage_cover(const std::filesystem::path& covers, std::span<const std::uint8_t> bytes);
// stage_cover in two steps: the stored place of the bytes (its folders
// made), then the staging for that place.
Result<std::filesystem::path> cover_target(const std::filesystem::path& covers, std::span<const std::uint8_t> bytes);
Result<StagedCover> stage_cover_at(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
Result<std::string> store_staged_cover(StagedCover& staged);
void discard_staged_cover(StagedCover& staged) noexcept;

// Stores a portrait or podcast cover under kind_dir/full/name, replacing a
// present one, and queues the job that makes its two variants. Errors: the
// folder creation's text; "Erreur écriture image artiste: {}" (write, or a
// name that is not one plain file name).
Result<std::string> save_artist_image(const std::filesystem::path& kind_dir, std::string_view name,
                                      std::span<const std::uint8_t> bytes);

// The size of a variant: the factor min(bound ÷ width, bound ÷ height) in
// double precision, each side truncated toward zero but at least 1.
std::pair<std::uint32_t, std::uint32_t> variant_size(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t bound);

// Scales the picture (as 8-bit RGBA, premultiplied, Lanczos3) to
// variant_size and writes it in the format of the destination's extension
// (jpg/jpeg: quality 75 without alpha; png, webp, tif, tiff), replacing a
// present file. Errors: "Erreur resize: {}", "Erreur save resize: {}".
Result<void> generate_thumbnail(const platform::vips::Image& picture, std::uint32_t bound,
                                const std::filesystem::path& destination);

// The path itself when it has a status; for a missing "/1x/" or "/2x/" path
// whose full-size file exists, queues the variant job and answers the
// full-size path; none otherwise. The job is queued only when both paths lie
// inside the covers folder. Never waits for image work.
std::optional<std::string> resolve_thumbnail(std::string_view path);

// "data:image/jpeg;base64,…" of the "2x" file beside the path's folder
// (grandparent/2x/name) or, failing that, of the file itself; none when
// neither can be read.
std::optional<std::string> cover_data_url(const std::filesystem::path& path);

// Jobs of the thumbnail pool, exposed for tests (they run on the caller).
void run_variant_job(const std::filesystem::path& variant, const std::filesystem::path& full,
                     std::uint32_t bound);
void run_portrait_job(const std::filesystem::path& full, const std::filesystem::path& x1,
                      const std::filesystem::path& x2);

}  // namespace kal::helper::library
