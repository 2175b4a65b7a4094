#pragma once
// The local-file scheme: "asset://localhost/" + the percent-encoded path.
// Files are served only below the canonical roots of the scope.
#include <filesystem>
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

// True when canonical `path` is `root` or below it (component-wise).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace kal::platform::shell
