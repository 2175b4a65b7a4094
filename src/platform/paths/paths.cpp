/*
 * Derives the program's directories from the environment, read anew on each call, and creates
 * private directories.
 */
#include "platform/paths/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace kal::platform::paths {
namespace fs = std::filesystem;

fs::path home_dir() {
  const char* home = std::getenv("HOME");
  return (home && *home) ? fs::path(home) : fs::path();
}

fs::path data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG specification asks.
  if (xdg && xdg[0] == '/') return fs::path(xdg);
  fs::path home = home_dir();
  if (!home.empty()) return home / ".local" / "share";
  return fs::path(".");
}

fs::path app_data_dir() { return data_dir() / app_id; }

std::error_code create_private_dirs(const fs::path& dir) {
  fs::path current;
  for (const fs::path& part : dir) {
    current /= part;
    if (part.empty() || part == "/") continue;
    // Each level is created in turn, parents first. One that already exists is no error.
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::error_code(errno, std::generic_category());
    }
  }
  // EEXIST is also reported for a plain file, so the final path is checked to be a directory.
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return std::error_code(errno, std::generic_category());
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace kal::platform::paths
