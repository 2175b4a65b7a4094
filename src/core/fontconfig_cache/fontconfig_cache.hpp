#pragma once
// Removes fontconfig cache files written by another fontconfig version, so
// that the webview does not load them. Main thread, at start; never fails.
#include <filesystem>
#include <vector>

namespace kal::core::fontconfig_cache {

// $XDG_CACHE_HOME (absolute) or ~/.cache, joined with "fontconfig"; then
// ~/.fontconfig. Each only when its base is known.
std::vector<std::filesystem::path> cache_dirs();

// Cleans cache_dirs(); a warning per directory that lost a file.
void remove_mismatched_caches();
// The same over the given directories; gives the number of files removed.
unsigned remove_mismatched_caches(const std::vector<std::filesystem::path>& dirs);

}  // namespace kal::core::fontconfig_cache
