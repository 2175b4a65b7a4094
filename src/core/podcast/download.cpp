/*
 * Names the podcast download folder and tests by whole components whether a path starts with it,
 * so a sibling "podcasts2" does not match.
 */
#include "core/podcast/download.hpp"

#include "platform/paths/paths.hpp"

namespace kal::core::podcast::download {

std::filesystem::path episodes_dir() { return platform::paths::app_data_dir() / "podcasts"; }

bool is_episode_path(const std::filesystem::path& path) {
  const std::filesystem::path base = episodes_dir();
  auto it = path.begin();
  for (const auto& component : base) {
    // Empty components, such as a trailing slash leaves, are skipped on both sides.
    if (component.empty()) continue;
    while (it != path.end() && it->empty()) ++it;
    if (it == path.end() || *it != component) return false;
    ++it;
  }
  return true;
}

}  // namespace kal::core::podcast::download
