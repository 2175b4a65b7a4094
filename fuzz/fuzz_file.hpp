#pragma once
// The file a fuzz target hands to a reader: written afresh for each input
// into a private folder (KAL_FUZZ_DIR when set, else a new one on tmpfs).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kal::fuzz {

inline const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    if (const char* given = std::getenv("KAL_FUZZ_DIR"); given != nullptr && *given != '\0') {
      std::filesystem::create_directories(given);
      return std::filesystem::path(given);
    }
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/kal-dsd-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

inline void write_file(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  ::unlink(file.c_str());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace kal::fuzz
