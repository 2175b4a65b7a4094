/*
 * Reads the sandbox's identity and abilities from the environment and the file system, and
 * supplies a sound-server cookie when none is found. ensure_pulse_cookie ties most of it together:
 * it looks in the usual places, asks fallback_cookie_path for another, has create_cookie fill it
 * if absent, then exports the path. The export changes the environment of the whole process, hence
 * its place at start-up before other threads read it.
 */
#include "core/sandbox/sandbox.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::sandbox {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t cookie_size = 256;

bool path_exists(const fs::path& path) {
  struct stat st{};
  // stat follows links, so a dangling link counts as absent, and so does a path that cannot be
  // reached.
  return ::stat(path.c_str(), &st) == 0;
}

// HOME, else the user database.
fs::path home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Reads exactly `size` bytes of /dev/urandom, writes them to a new 0600 file.
std::optional<std::string> create_cookie(const fs::path& file) {
  // The result is an error text, so nothing means success. The random bytes are complete before
  // the file is created: a failed read leaves no file behind.
  std::array<unsigned char, cookie_size> bytes{};
  const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (random < 0) return error_text(errno);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(random, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A count of 0 sets no errno, so EIO stands in for it. The code is saved before close, which
      // may overwrite errno.
      const int err = n < 0 ? errno : EIO;
      ::close(random);
      return error_text(err);
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(random);

  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec.message();
  // O_EXCL refuses whatever has appeared under this name since the caller looked, links included.
  // The mode is given at creation, so there is no moment when other users can read the file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error_text(errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return error_text(err);
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a write error that was held back, so its result counts too.
  if (::close(fd) != 0) return error_text(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> flatpak_id() {
  const char* id = std::getenv("FLATPAK_ID");
  if (!id || !*id || !platform::text::is_valid_utf8(id)) return std::nullopt;
  return std::string(id);
}

bool exclusive_possible(const fs::path& root) { return path_exists(root / "dev/snd"); }

fs::path fallback_cookie_path() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask, and the home directory is used
  // instead.
  if (xdg && xdg[0] == '/') return fs::path(xdg) / "pulse-cookie";
  const fs::path h = home();
  if (h.empty()) return {};
  return h / ".cache" / "pulse-cookie";
}

void ensure_pulse_cookie() {
  std::vector<fs::path> candidates;
  // A PULSE_COOKIE naming a missing file does not end the search; if no other cookie turns up, the
  // fallback replaces it.
  if (const char* set = std::getenv("PULSE_COOKIE")) candidates.emplace_back(set);
  if (const fs::path h = home(); !h.empty()) {
    candidates.push_back(h / ".config" / "pulse" / "cookie");
    candidates.push_back(h / ".pulse-cookie");
  }
  for (const fs::path& c : candidates) {
    if (!c.empty() && path_exists(c)) return;
  }
  const fs::path fallback = fallback_cookie_path();
  if (fallback.empty()) return;
  // A fallback from an earlier start is reused unchanged.
  if (!path_exists(fallback)) {
    if (auto error = create_cookie(fallback)) {
      log::warn("🔊 Cookie PulseAudio de secours impossible ({}) : {}", fallback.string(), *error);
      // Leaves before the export, so PULSE_COOKIE keeps its former value.
      return;
    }
  }
  ::setenv("PULSE_COOKIE", fallback.c_str(), 1);
  log::info("🔊 Cookie PulseAudio de secours : {}", fallback.string());
}

}  // namespace kal::core::sandbox
