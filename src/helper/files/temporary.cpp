/*
 * Names temporary files so that their writer can be recognised later, and deletes those whose
 * writer no longer runs. A name carries the target, the writer's pid and a random part; parsing it
 * back gives the pid, which is checked against the running processes and the file's modification
 * time. Both public removals read one folder through sweep, and remove_if_left_over makes the
 * final decision on an entry, also when a folder walk calls it directly. Doubt about a name or a
 * process leaves the file in place.
 */
#include "helper/files/temporary.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "helper/files/fd.hpp"

namespace kal::helper::files {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view old_suffix = ".tmp";
constexpr std::size_t hex_digits = 16;
// Clocks and file times are coarse (whole seconds on some file systems, the
// boot time rounded): a start this close to the file's time proves nothing.
constexpr std::int64_t slack_ns = 2'000'000'000;

bool is_lower_hex(std::string_view text) noexcept {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<pid_t> parse_pid(std::string_view digits) noexcept {
  // Ten digits cannot overflow the 64-bit sum, and the range check below then limits it to a
  // positive int. Refusing a leading zero also refuses pid 0.
  if (digits.empty() || digits.size() > 10 || digits.front() == '0') return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 0x7fffffff) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::int64_t ns_of(const struct timespec& t) noexcept {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct ProcessStart {
  char state = '?';
  std::int64_t started_ns = 0;  // wall clock
};

// The state and the start of `pid` from /proc/<pid>/stat: the start is
// counted in clock ticks since boot, placed on the wall clock by the boot
// time as the clocks give it now (what /proc/stat's btime holds, finer).
std::optional<ProcessStart> process_start(pid_t pid) noexcept {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buffer[1024];
  std::size_t length = 0;
  while (length < sizeof buffer) {
    const ssize_t n = ::read(fd.get(), buffer + length, sizeof buffer - length);
    if (n < 0 && errno == EINTR) continue;
    // An error ends the text as the end of the file does; if the start field is then missing, the
    // answer is none.
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  // "pid (comm) state ppid …": the command may hold anything, so fields are
  // counted from its last ')'. The start is field 22, the 20th after it.
  const std::string_view text(buffer, length);
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  ProcessStart start;
  for (int field = 0; field < 20; ++field) {
    const auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const auto end = std::min(rest.find(' '), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (field == 0) {
      if (value.size() != 1) return std::nullopt;
      start.state = value.front();
    } else if (field == 19) {
      std::int64_t ticks = 0;
      for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        ticks = ticks * 10 + (c - '0');
      }
      const long per_second = ::sysconf(_SC_CLK_TCK);
      if (per_second <= 0) return std::nullopt;
      struct timespec real {}, boot {};
      if (::clock_gettime(CLOCK_REALTIME, &real) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return std::nullopt;
      // Whole seconds and the rest are converted apart, because ticks * 1e9 would overflow 64 bits
      // above about 9.2e9 ticks. At 100 ticks a second, 12345 ticks are 123 s plus 45 * 1e9 / 100
      // ns, so 123.45 s after boot.
      start.started_ns = ns_of(real) - ns_of(boot) + ticks / per_second * 1'000'000'000 +
                         ticks % per_second * 1'000'000'000 / per_second;
    }
    rest.remove_prefix(end);
  }
  return start;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Reads `dir` once, removing the left-over temporary files whose target is
// `only` (any target when empty).
std::size_t sweep(const fs::path& dir, std::string_view only) noexcept {
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.empty() ? "." : dir.c_str()));
  if (!handle) return 0;
  const int dir_fd = ::dirfd(handle.get());
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(handle.get())) {
    // Some file systems report no type; those entries pass, and remove_if_left_over stats them.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    const auto parsed = parse_temporary_name(entry->d_name);
    // parsed->target points into the entry, so it is used before the next readdir.
    if (!parsed || (!only.empty() && parsed->target != only)) continue;
    if (remove_if_left_over(dir_fd, entry->d_name)) ++removed;
  }
  return removed;
}

}  // namespace

fs::path temporary_name_for(const fs::path& target) {
  // Zero padding gives the sixteen digits the parser insists on. A target without a folder yields
  // a bare name, which sweep looks for in ".".
  return target.parent_path() / fmt::format("{}.{}-{:016x}{}", target.filename().native(), ::getpid(),
                                            random_word(), temporary_suffix);
}

std::optional<pid_t> parse_writer_stem(std::string_view stem) noexcept {
  // At least one pid digit, the "-" and the hex: in "42-" plus 16 digits, 19 characters, the dash
  // is at 19 - 16 - 1 = 2.
  if (stem.size() < hex_digits + 2 || stem[stem.size() - hex_digits - 1] != '-') return std::nullopt;
  if (!is_lower_hex(stem.substr(stem.size() - hex_digits))) return std::nullopt;
  return parse_pid(stem.substr(0, stem.size() - hex_digits - 1));
}

std::optional<TemporaryName> parse_temporary_name(std::string_view name) noexcept {
  if (name.ends_with(temporary_suffix)) {
    name.remove_suffix(temporary_suffix.size());
    // The last dot, as the target's own name may hold dots: "a.flac.42-…" splits into "a.flac" and
    // the stem.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const auto pid = parse_writer_stem(name.substr(dot + 1));
    if (!pid) return std::nullopt;
    return TemporaryName{name.substr(0, dot), *pid};
  }
  // ".{name}.{pid}.{16 hex}.tmp"
  if (!name.starts_with('.') || !name.ends_with(old_suffix)) return std::nullopt;
  name.remove_suffix(old_suffix.size());
  if (name.size() < hex_digits + 1 || name[name.size() - hex_digits - 1] != '.' ||
      !is_lower_hex(name.substr(name.size() - hex_digits)))
    return std::nullopt;
  name.remove_suffix(hex_digits + 1);
  const auto dot = name.rfind('.');
  // Index 0 is the leading dot and index 1 would leave an empty target; ".a.42" has its last dot
  // at 2 and gives "a".
  if (dot == std::string_view::npos || dot <= 1) return std::nullopt;
  const auto pid = parse_pid(name.substr(dot + 1));
  if (!pid) return std::nullopt;
  return TemporaryName{name.substr(1, dot - 1), *pid};
}

bool writer_gone(pid_t pid, const struct timespec& modified) noexcept {
  if (pid <= 0) return false;
  // Signal 0 only probes. Another error such as EPERM means that the process exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const auto start = process_start(pid);
  if (!start) return false;
  if (start->state == 'Z' || start->state == 'X') return true;
  // With a file modified at 100 s, a process started at 101.5 s may be its writer, while one
  // started at 102.5 s is taken for a later owner of the pid.
  return start->started_ns > ns_of(modified) + slack_ns;
}

bool remove_if_left_over(int dir_fd, const char* name) noexcept {
  const auto parsed = parse_temporary_name(name);
  if (!parsed) return false;
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!writer_gone(parsed->writer, st.st_mtim)) return false;
  return ::unlinkat(dir_fd, name, 0) == 0;
}

std::size_t remove_stale_temporaries(const fs::path& dir) noexcept {
  return sweep(dir, {});
}

std::size_t remove_stale_temporaries_of(const fs::path& target) noexcept {
  try {
    const std::string name = target.filename().native();
    // An empty name would tell sweep to take any target, and so clear the left-overs of the whole
    // folder.
    if (name.empty()) return 0;
    return sweep(target.parent_path(), name);
  } catch (...) {
    return 0;
  }
}

}  // namespace kal::helper::files
