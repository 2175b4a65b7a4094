// DSF and DSDIFF files: the first input byte picks the kind, the rest is the
// file, written to a private folder and extracted.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/audio_metadata/extractor.hpp"
#include "entity/audio/audio_json_text.hpp"

namespace {

// KAL_FUZZ_DIR (run.sh sets and removes it), else a new folder on tmpfs.
const std::filesystem::path& folder() {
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

void write_file(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path file = folder() / ((data[0] & 1) ? "track.dff" : "track.dsf");
  write_file(file, data + 1, size - 1);
  if (auto record = kal::core::audio_metadata::extract(file)) (void)kal::entity::audio::to_json_text(*record);
  ::unlink(file.c_str());
  return 0;
}
