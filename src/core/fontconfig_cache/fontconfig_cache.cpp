/*
 * Compares the version in a cache file's name with the one in its header and deletes the file when
 * they differ. Both must be readable: a file with another kind of name, or without the expected
 * magic number, is left alone. Each directory is scanned by itself, without its subdirectories,
 * and one that cannot be opened counts as having nothing to remove. Errors end in a skipped file
 * or directory and are not reported to the caller.
 */
#include "core/fontconfig_cache/fontconfig_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/system_detect/system_detect.hpp"
#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"

namespace kal::core::fontconfig_cache {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t cache_magic = 0xFC02FC04;

// Reads byte by byte, so neither the alignment of the buffer nor the byte order of the machine
// matters. The casts come before the shifts because a byte of 128 or more shifted by 24 would not
// fit a signed int.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The version in a name such as "…-le64.cache-9", judged after the last ".cache-".
std::optional<std::uint32_t> name_version(const std::string& name) {
  const std::size_t at = name.rfind(".cache-");
  if (at == std::string::npos) return std::nullopt;
  // 7 is the length of ".cache-".
  const std::string_view digits = std::string_view(name).substr(at + 7);
  if (digits.empty()) return std::nullopt;
  // Anything after the number rules the name out: "x.cache-9" gives 9, "x.cache-9.tmp" gives none.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t version = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // A number past 32 bits, such as 4294967296, is out of range and gives none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return version;
}

// The format version in the file's header, when it is a fontconfig cache.
std::optional<std::uint32_t> header_version(const fs::path& file) {
  // O_NONBLOCK keeps the open from waiting on a named pipe that bears a cache's name, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  unsigned char header[8];
  std::size_t got = 0;
  // A read may give fewer bytes than asked for or be interrupted by a signal, so it is repeated
  // until the 8 bytes are there, the file ends or an error occurs.
  while (got < sizeof header) {
    const ssize_t n = ::read(fd, header + got, sizeof header - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < sizeof header || le32(header) != cache_magic) return std::nullopt;
  return le32(header + 4);
}

unsigned clean(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  unsigned removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    // The converted name serves only for matching; opening and deleting use the path as the system
    // gave it.
    const auto version = name_version(system_detect::lossy_utf8(entry.filename().native()));
    if (!version) continue;
    const auto written = header_version(entry);
    // "a-le64.cache-9" with 8 in its header goes; with 9 it stays.
    if (!written || *written == *version) continue;
    if (::unlink(entry.c_str()) == 0) ++removed;
  }
  if (removed > 0)
    log::warn("🔤 Cache fontconfig : {} cache(s) d'une autre version retiré(s) de {}", removed, dir.string());
  return removed;
}

}  // namespace

std::vector<fs::path> cache_dirs() {
  std::vector<fs::path> dirs;
  const fs::path home = platform::paths::home_dir();
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // An empty or relative value counts as unset and falls back to the home directory.
  if (xdg && xdg[0] == '/') {
    dirs.push_back(fs::path(xdg) / "fontconfig");
  } else if (!home.empty()) {
    dirs.push_back(home / ".cache" / "fontconfig");
  }
  if (!home.empty()) dirs.push_back(home / ".fontconfig");
  return dirs;
}

void remove_mismatched_caches() { remove_mismatched_caches(cache_dirs()); }

unsigned remove_mismatched_caches(const std::vector<fs::path>& dirs) {
  unsigned total = 0;
  for (const fs::path& dir : dirs) total += clean(dir);
  return total;
}

}  // namespace kal::core::fontconfig_cache
