/*
 * Writes, reads and removes a desktop file that starts the program at login. autostart_file gives
 * the path and autostart_entry the text, which enable_autostart puts in place through a temporary
 * file and a rename. An empty path stands for an unknown home folder: it passes from autostart_dir
 * through autostart_file, and the three functions that touch the file turn it into an error.
 * Nothing is cached, so the state is read from disk on each call.
 */
#include "platform/shell/autostart.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/random/uuid.hpp"

namespace kal::platform::shell {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// write may take only part of the bytes or be interrupted by a signal, so it is repeated on the
// rest. A return of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

fs::path autostart_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored and HOME is tried next.
  if (config && config[0] == '/') return fs::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".config" / "autostart";
  return {};
}

fs::path autostart_file(std::string_view app_id) {
  const fs::path dir = autostart_dir();
  if (dir.empty()) return {};
  return dir / (std::string(app_id) + ".desktop");
}

// Escaping runs in two passes whose order matters: first the quoting of the Exec line, then the
// string level over its result. So a$b becomes "a\$b" and then "a\\$b", and one backslash in the
// argument ends up as four. A percent sign is doubled whether or not quotes are needed.
std::string desktop_exec_argument(std::string_view arg) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  // The string level of the file: every backslash doubled.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string autostart_entry(std::string_view name, std::string_view executable) {
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + std::string(name) + "\n";
  out += "Comment=" + std::string(name) + " startup script\n";
  out += "Exec=" + desktop_exec_argument(executable) + "\n";
  out += "StartupNotify=false\nTerminal=false\n";
  return out;
}

Result<bool> autostart_enabled(const fs::path& file) {
  if (file.empty()) return fail("no autostart folder: HOME is not set");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  std::ifstream in(file);
  if (!in) return fail("cannot read " + file.string());
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      // Keys count only inside this group; the same line under another group header, such as an
      // action's, does not disable the entry.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (in_entry && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")) return false;
  }
  return true;
}

Result<void> enable_autostart(const fs::path& file, std::string_view contents) {
  if (file.empty()) return fail("no autostart folder: HOME is not set");
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  // The program's temporary name form (helper/files/temporary.hpp), so that
  // the start's sweep knows a killed write's file.
  std::uint8_t random[8];
  platform::random::fill_random(random);
  std::uint64_t word = 0;
  for (const std::uint8_t b : random) word = word << 8 | b;
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  const fs::path temp =
      file.parent_path() / fmt::format("{}.{}-{:016x}.kalvestra-tmp", file.filename().native(), ::getpid(), word);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create " + temp.string() + ": " + errno_text(errno));
  // The data is synced before the rename, so that a crash does not leave the final name on an
  // empty or partial file.
  const bool written = write_all(fd, contents) && ::fsync(fd) == 0;
  const int write_err = errno;
  // close comes first in the condition so that the descriptor is closed after a failed write too.
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    return fail("cannot write " + temp.string() + ": " + errno_text(write_err));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + file.string() + ": " + errno_text(err));
  }
  return {};
}

Result<void> disable_autostart(const fs::path& file) {
  if (file.empty()) return fail("no autostart folder: HOME is not set");
  // A file that is already gone is the wanted state, so ENOENT counts as success.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return fail("cannot remove " + file.string() + ": " + errno_text(errno));
  }
  return {};
}

}  // namespace kal::platform::shell
