/*
 * Finds a cover image in a folder and loads an image file into an AttachedImage. find_folder_cover
 * ranks the directory entries against a fixed candidate list and returns just a path.
 * visual_file_reader opens such a path, does the checks on file kind and size, and reads the
 * bytes. The two are independent, so a path that was found may still fail to load.
 */
#include "core/audio_metadata/folder_cover.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/audio_metadata/data_url.hpp"
#include "core/audio_metadata/path_name.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_metadata {
namespace fs = std::filesystem;
using entity::audio::AttachedImage;
using entity::audio::ImageType;

namespace {

// Order is priority: names are ranked by base first, then by extension.
constexpr std::array<std::string_view, 5> cover_bases = {"cover", "folder", "Cover", "Folder", "front"};
constexpr std::array<std::string_view, 5> cover_extensions = {"jpg", "jpeg", "png", "webp", "avif"};
constexpr std::size_t candidate_count = cover_bases.size() * cover_extensions.size();

std::array<std::string, candidate_count> make_candidates() {
  std::array<std::string, candidate_count> out;
  std::size_t i = 0;
  // A candidate's index is its rank, base × 5 + extension: cover.jpg is 0, Cover.png is 2 × 5 + 2
  // = 12 and front.avif is 24.
  for (auto base : cover_bases)
    for (auto ext : cover_extensions) out[i++] = std::string(base) + "." + std::string(ext);
  return out;
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

std::optional<fs::path> find_folder_cover(const fs::path& folder) {
  static const std::array<std::string, candidate_count> candidates = make_candidates();
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;

  // One pass over the listing: the best exact candidate, and per candidate the
  // first name that matches it ignoring case.
  std::size_t best_exact = candidate_count;
  std::array<std::optional<std::string>, candidate_count> folded;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // The longest candidate, folder.jpeg, has 11 bytes, so long names can be dropped before the
    // costlier tests.
    if (name == "." || name == ".." || name.size() > 12 || !platform::text::is_valid_utf8(name)) continue;
    for (std::size_t i = 0; i < candidate_count; ++i) {
      if (name == candidates[i]) {
        // readdir gives no useful order, so the lowest rank seen is kept rather than the first
        // hit.
        best_exact = std::min(best_exact, i);
      } else if (!folded[i] && equals_ignoring_ascii_case(name, candidates[i])) {
        // One name can fill several slots: COVER.JPG matches both cover.jpg (0) and Cover.jpg
        // (10).
        folded[i] = std::string(name);
      }
    }
  }
  // An exact name beats a case-folded one of any rank: front.avif wins over COVER.JPG.
  if (best_exact < candidate_count) return folder / candidates[best_exact];
  for (std::size_t i = 0; i < candidate_count; ++i)
    if (folded[i]) return folder / *folded[i];
  return std::nullopt;
}

Result<AttachedImage> visual_file_reader(const fs::path& image, bool make_data_url) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the file kind is
  // tested only afterwards.
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(error_text(errno));
  struct FdCloser {
    int fd;
    // Closes the descriptor on every return below, including the errors.
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  // fstat asks about the opened descriptor, so the checks and the reads concern the same file even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return fail(error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(error_text(EINVAL));
  const auto too_large = [&](std::uint64_t size) {
    log::warn("Cover file {} is {} bytes, above the {} byte limit: skipped", image.string(), size,
              max_picture_file_bytes);
    return fail(error_text(EFBIG));
  };
  if (static_cast<std::uint64_t>(st.st_size) > max_picture_file_bytes) return too_large(st.st_size);

  AttachedImage picture;
  // The reported size is only a first guess for the buffer; the loop runs until read returns 0.
  picture.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == picture.bytes.size()) {
      // The file may have grown since fstat.
      if (picture.bytes.size() >= max_picture_file_bytes + 1) return too_large(picture.bytes.size());
      // End of file shows only when read has room and still returns 0, so a full buffer always
      // grows, also for an empty file. The one byte above the limit separates a file of exactly
      // 67108864 bytes, which is accepted, from a larger one.
      picture.bytes.resize(std::min<std::size_t>(picture.bytes.size() + 65536, max_picture_file_bytes + 1));
    }
    const ssize_t got = ::read(fd, picture.bytes.data() + done, picture.bytes.size() - done);
    if (got < 0) {
      // A signal interrupted the call before any data arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      return fail(error_text(errno));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // Cuts off the unused growth, and the tail if the file shrank.
  picture.bytes.resize(done);
  if (done > max_picture_file_bytes) return too_large(done);

  const auto ext = path_extension(image);
  std::string mime = "image/unknown";
  if (ext) {
    std::string lower(*ext);
    for (char& c : lower) c = ascii_lower(c);
    if (lower == "jpg" || lower == "jpeg")
      mime = "image/jpeg";
    else if (lower == "png")
      mime = "image/png";
    else if (lower == "webp")
      mime = "image/webp";
    else if (lower == "avif")
      mime = "image/avif";
  }
  picture.mime_type = std::move(mime);
  picture.image_type = ImageType::CoverFront;
  // Needs the type and bytes set above. For "image/unknown" the URL's type is sniffed from the
  // bytes, while mime_type keeps "image/unknown".
  if (make_data_url) picture.image_src = image_data_url(picture.mime_type, picture.bytes);
  return picture;
}

}  // namespace kal::core::audio_metadata
