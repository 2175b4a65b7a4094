/*
 * Keeps the marker as a plain file whose presence is its whole state, so it outlives a crash of
 * the process.
 */
#include "core/gpu_sentinel/gpu_sentinel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"

namespace kal::core::gpu_sentinel {
namespace fs = std::filesystem;

std::atomic<bool> BOOTED_GPU{false};
std::atomic<bool> WEB_PROCESS_CRASHED{false};

fs::path sentinel_path() { return platform::paths::app_data_dir() / "gpu_boot_attempt"; }

void arm() {
  const fs::path path = sentinel_path();
  if (path.has_parent_path()) {
    std::error_code ignored;
    // The error can be dropped: if the folder is still missing, the open below fails and logs it.
    fs::create_directories(path.parent_path(), ignored);
  }
  // Arming again over an existing marker succeeds and leaves it empty.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    log::warn("GPU sentinel : cannot arm {} : {}", path.string(), std::strerror(errno));
    return;
  }
  ::close(fd);
}

void disarm() { ::unlink(sentinel_path().c_str()); }

bool is_armed() {
  // A failure of any kind, not only a missing file, reads as not armed.
  struct stat st{};
  return ::stat(sentinel_path().c_str(), &st) == 0;
}

}  // namespace kal::core::gpu_sentinel
