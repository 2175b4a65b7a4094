#pragma once
// Where the program keeps its own files.
#include <filesystem>
#include <system_error>

namespace kal::platform::paths {

inline constexpr const char* app_id = "com.zembraloque.kalvestra";

// XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, else ".".
std::filesystem::path data_dir();
// data_dir() / "com.zembraloque.kalvestra".
std::filesystem::path app_data_dir();
// The user's home directory ($HOME), empty when unknown.
std::filesystem::path home_dir();

// Creates a directory and its missing parents with mode 0700 (existing ones
// keep their mode). Returns the error of the first failing mkdir.
std::error_code create_private_dirs(const std::filesystem::path& dir);

}  // namespace kal::platform::paths
