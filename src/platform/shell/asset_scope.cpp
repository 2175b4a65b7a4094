/*
 * Turns paths from outside into canonical ones and lets them through only below given roots. An
 * asset URL is decoded by asset_url_path, and open_asset then resolves the result through
 * scoped_file before opening and checking it. contained_existing and contained_target do the same
 * containment check for paths that exist or are still to be created. All of them rest on
 * is_within, which compares names only, so both of its arguments must be canonical already. The
 * library roots are a shared immutable list, swapped whole under a mutex.
 */
#include "platform/shell/asset_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/shell/percent.hpp"
#include "platform/text/percent.hpp"

namespace kal::platform::shell {
namespace fs = std::filesystem;

std::optional<std::string> asset_url_path(std::string_view url) {
  constexpr std::string_view prefix = "asset://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  url.remove_prefix(prefix.size());
  // The cut comes before decoding, so an encoded "%3F" or "%23" stays part of the file name.
  url = url.substr(0, url.find_first_of("?#"));
  std::string path = text::percent_decode(url);
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // Both URL forms end up the same: "%2Fhome%2Fa" decodes to "/home/a", while "home/a" gets its
  // slash here.
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::vector<fs::path> canonical_roots(std::span<const fs::path> folders) {
  std::vector<fs::path> roots;
  for (const auto& root : folders) {
    // A relative folder would be resolved against the working directory, so it is left out.
    if (root.empty() || !root.is_absolute()) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (ec) continue;
    if (std::find(roots.begin(), roots.end(), canonical) == roots.end()) roots.push_back(canonical);
  }
  return roots;
}

std::vector<fs::path> asset_roots(const fs::path& app_data, const fs::path& home) {
  const fs::path folders[] = {app_data, home};
  return canonical_roots(folders);
}

// Comparing whole components keeps "/data/library" out of the root "/data/lib", which a plain
// string prefix test would let in.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing "/" of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::optional<fs::path> scoped_file(std::string_view path, std::span<const fs::path> roots) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::nullopt;
  if (!fs::is_regular_file(canonical, ec)) return std::nullopt;
  for (const auto& root : roots) {
    // A root that is itself a regular file is not served; the file must lie below it.
    if (canonical != root && is_within(canonical, root)) return canonical;
  }
  return std::nullopt;
}

AssetFile::AssetFile(int fd, std::uint64_t size, fs::path path) : fd_(fd), size_(size), path_(std::move(path)) {}

AssetFile::AssetFile(AssetFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

AssetFile::~AssetFile() {
  if (fd_ >= 0) ::close(fd_);
}

int AssetFile::release() { return std::exchange(fd_, -1); }

std::expected<AssetFile, AssetRefusal> open_asset(std::string_view path, std::span<const fs::path> roots) {
  auto file = scoped_file(path, roots);
  if (!file) return std::unexpected(AssetRefusal::outside);
  // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO, and
  // O_NOFOLLOW makes it fail if the last component has become a symbolic link.
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(AssetRefusal::unreadable);
  // From here the descriptor has an owner, so each early return below closes it. The checks use
  // fstat on the descriptor and thus describe the file really opened, not whatever the path names
  // by then.
  AssetFile opened(fd, 0, std::move(*file));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(AssetRefusal::unreadable);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_asset_bytes) return std::unexpected(AssetRefusal::too_large);
  // Blocking reads from here on: the stream that reads it expects them.
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(AssetRefusal::unreadable);
  return AssetFile(opened.release(), size, opened.path());
}

namespace {

bool below_any(const fs::path& canonical, std::span<const fs::path> roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const fs::path& root) { return is_within(canonical, root); });
}

std::mutex library_roots_mutex;
// Never null: until the first set_library_roots it is an empty list, below which no path lies.
std::shared_ptr<const std::vector<fs::path>> library_roots_snapshot =
    std::make_shared<const std::vector<fs::path>>();

}  // namespace

std::optional<fs::path> contained_existing(std::string_view path, std::span<const fs::path> roots) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec || !below_any(canonical, roots)) return std::nullopt;
  return canonical;
}

std::optional<fs::path> contained_target(std::string_view path, std::span<const fs::path> roots) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path full{std::string(path)};
  if (!full.is_absolute()) return std::nullopt;
  // Walk up to the deepest ancestor that exists; the rest must be plain names.
  std::vector<fs::path> missing;
  fs::path existing = full;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing; canonical then
  // fails on it and the path is refused, rather than the link being taken for a missing name.
  while (!fs::exists(fs::symlink_status(existing, ec)) && existing.has_relative_path()) {
    const fs::path name = existing.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    missing.push_back(name);
    existing = existing.parent_path();
  }
  fs::path canonical = fs::canonical(existing, ec);
  if (ec) return std::nullopt;
  // The names were gathered from the end backwards. For "/lib/a/new/x.txt" with only "/lib/a"
  // present, missing holds "x.txt", "new", and the reverse walk appends "new" and then "x.txt".
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) canonical /= *it;
  if (!below_any(canonical, roots)) return std::nullopt;
  return canonical;
}

void set_library_roots(std::span<const std::string> folders) {
  std::vector<fs::path> paths(folders.begin(), folders.end());
  // The file system work happens before the lock, which covers only the pointer swap. Readers
  // holding the former list keep it alive until they let go.
  auto roots = std::make_shared<const std::vector<fs::path>>(canonical_roots(paths));
  std::lock_guard lock(library_roots_mutex);
  library_roots_snapshot = std::move(roots);
}

std::shared_ptr<const std::vector<fs::path>> library_roots() {
  std::lock_guard lock(library_roots_mutex);
  return library_roots_snapshot;
}

}  // namespace kal::platform::shell
