#pragma once
// Where podcast episodes are downloaded.
#include <filesystem>

namespace kal::core::podcast::download {

// app_data_dir() / "podcasts".
std::filesystem::path episodes_dir();

// Whether `path` starts, component by component, with episodes_dir().
bool is_episode_path(const std::filesystem::path& path);

}  // namespace kal::core::podcast::download
