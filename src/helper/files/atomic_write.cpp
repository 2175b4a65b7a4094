#include "helper/files/atomic_write.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "helper/files/fd.hpp"

namespace kal::helper::files {
namespace fs = std::filesystem;

namespace {

// The writer's pid in a name ".{name}.{pid}.{16 hex digits}.tmp"; 0 for any other name.
pid_t temporary_owner(std::string_view name) {
  constexpr std::string_view suffix = ".tmp";
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(suffix)) return 0;
  name.remove_suffix(suffix.size());
  const auto random_dot = name.rfind('.');
  if (random_dot == std::string_view::npos || name.size() - random_dot - 1 != 16) return 0;
  for (const char c : name.substr(random_dot + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  name = name.substr(0, random_dot);
  const auto pid_dot = name.rfind('.');
  if (pid_dot == std::string_view::npos || pid_dot == 0) return 0;
  const std::string_view digits = name.substr(pid_dot + 1);
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& dir) noexcept {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const pid_t owner = temporary_owner(it->path().filename().native());
    if (owner == 0 || owner == ::getpid() || process_runs(owner)) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

fs::path temporary_name_for(const fs::path& target) {
  return target.parent_path() /
         fmt::format(".{}.{}.{:016x}.tmp", target.filename().string(), ::getpid(), random_word());
}

std::error_code move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  if (code != EINVAL && code != ENOSYS) return {code, std::generic_category()};
  // No RENAME_NOREPLACE here: a hard link fails on a present name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  ::unlink(from.c_str());
  return {};
}

std::expected<fs::path, WriteError> write_temporary(const fs::path& target, std::span<const std::uint8_t> bytes) {
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = temporary_name_for(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(WriteError{WriteStep::create, temp, errno_text(errno)});
  Fd file(fd);
  auto failed = [&](int code) {
    file.close();
    ::unlink(temp.c_str());
    return std::unexpected(WriteError{WriteStep::write, temp, errno_text(code)});
  };
  if (!write_all(file.get(), bytes)) return failed(errno);
  if (::fsync(file.get()) != 0) return failed(errno);
  if (file.close() != 0) return failed(errno);
  return temp;
}

std::expected<Written, WriteError> write_file_atomic(const fs::path& target,
                                                     std::span<const std::uint8_t> bytes, Existing existing) {
  auto written = write_temporary(target, bytes);
  if (!written) return std::unexpected(std::move(written.error()));
  const fs::path temp = std::move(*written);
  auto failed = [&](WriteStep step, int code) {
    ::unlink(temp.c_str());
    return std::unexpected(WriteError{step, temp, errno_text(code)});
  };

  if (existing == Existing::replace) {
    const bool present = ::access(target.c_str(), F_OK) == 0;
    if (::rename(temp.c_str(), target.c_str()) != 0) return failed(WriteStep::rename, errno);
    return present ? Written::replaced : Written::created;
  }
  const std::error_code moved = move_no_replace(temp, target);
  if (!moved) return Written::created;
  if (moved.value() == EEXIST && existing == Existing::keep) {
    ::unlink(temp.c_str());
    return Written::kept;
  }
  return failed(WriteStep::rename, moved.value());
}

}  // namespace kal::helper::files
