#pragma once
// The one containment check of the program: a path that comes from the page
// or a peer is made canonical and must lie below one of the roots it may
// touch. Also the local-file scheme: "asset://localhost/" + the
// percent-encoded path, served only below the canonical roots of the scope.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kal::platform::shell {

// Path bytes of an asset URL: host "localhost", "?" and "#" parts dropped, the
// path percent-decoded to raw bytes ("/" and "%2F" alike); an absolute path.
// Nothing for another scheme or host, or an empty path.
std::optional<std::string> asset_url_path(std::string_view url);

// The scope roots: "$APPDATA/**" and "$HOME/**" resolved, canonicalised when
// they exist (a root that does not exist is left out).
std::vector<std::filesystem::path> asset_roots(const std::filesystem::path& app_data,
                                               const std::filesystem::path& home);

// The canonical form of `path` when it names an existing file strictly below
// one of `roots`; nothing otherwise (missing file, outside, or out through a
// symbolic link or "..").
std::optional<std::filesystem::path> scoped_file(std::string_view path,
                                                 std::span<const std::filesystem::path> roots);

// The largest file the local-file scheme serves.
inline constexpr std::uint64_t max_asset_bytes = std::uint64_t{64} << 20;

enum class AssetRefusal {
  outside,     // not an existing regular file below the roots
  unreadable,  // it could not be opened
  too_large,   // over max_asset_bytes
};

// A file opened for the local-file scheme; owns `fd` until released.
class AssetFile {
 public:
  AssetFile(int fd, std::uint64_t size, std::filesystem::path path);
  AssetFile(AssetFile&& other) noexcept;
  AssetFile& operator=(AssetFile&&) = delete;
  ~AssetFile();
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }
  int release();  // the descriptor, now the caller's to close

 private:
  int fd_;
  std::uint64_t size_;
  std::filesystem::path path_;
};

// The file an asset URL's path names, as scoped_file finds it, opened
// read-only (a link put in its place since is not followed) and checked with
// fstat to be a regular file of at most max_asset_bytes. Reads nothing; never
// blocks on a FIFO.
std::expected<AssetFile, AssetRefusal> open_asset(std::string_view path,
                                                  std::span<const std::filesystem::path> roots);

// True when canonical `path` is `root` or below it (component-wise).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The canonical forms of the absolute `folders` that exist, without repeats.
std::vector<std::filesystem::path> canonical_roots(std::span<const std::filesystem::path> folders);

// The canonical form of `path` when it names an existing entry that is one of
// `roots` or lies below one (symbolic links and ".." resolved first).
std::optional<std::filesystem::path> contained_existing(std::string_view path,
                                                        std::span<const std::filesystem::path> roots);

// For a path that may not exist yet (a file about to be written): its deepest
// existing ancestor made canonical, the missing rest appended, below one of
// `roots`. Nothing when the missing rest holds "." or "..", or for a relative
// path.
std::optional<std::filesystem::path> contained_target(std::string_view path,
                                                      std::span<const std::filesystem::path> roots);

// The folders of the libraries, a process-wide snapshot replaced whole by
// set_library_roots (at start-up and by the folder commands). The folders are
// made canonical when set; missing ones are left out. Any thread.
void set_library_roots(std::span<const std::string> folders);
std::shared_ptr<const std::vector<std::filesystem::path>> library_roots();

}  // namespace kal::platform::shell
