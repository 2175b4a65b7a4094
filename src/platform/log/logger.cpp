/*
 * Formats records and writes them to the console and the log file, filtered per writer.
 * init_logger() builds a Logger, publishes it through an atomic pointer and then opens the level
 * gate; record() passes each record by that gate, to the observer if one is set, and then to each
 * writer through offer(). Decoder records have a writer of their own, which shares the log file
 * with the main one. Once published, a Logger is neither changed nor freed, so record() reads it
 * without a lock.
 */
#include "platform/log/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/log/log.hpp"
#include "platform/log/panic.hpp"
#include "platform/paths/paths.hpp"

namespace kal::log {
namespace fs = std::filesystem;
namespace {

// The file is rotated only when strictly larger than this, 5,242,880 bytes.
constexpr std::uintmax_t rotation_threshold = 5ull * 1024 * 1024;
// One second short of 26 hours, accepted on either side of UTC.
constexpr long max_offset_seconds = 93'599;

// Prefixes of the outside libraries whose records are dropped: D-Bus and its
// value encoding, tracing, the HTTP server and client, HTTP/2, TLS, PulseAudio.
constexpr std::array<std::string_view, 8> ignored_prefixes = {
    "gdbus", "gvariant", "tracing", "beast", "curl", "nghttp2", "openssl", "pulse",
};

enum class Accept { Regular, Decoder };

struct Writer {
  int out_fd = -1;
  int err_fd = -1;  // console only: error records go there
  Level lowest = Level::Info;
  Accept accept = Accept::Regular;
  bool color = false;
  // Held while a line is written, so that lines from several threads do not mix when write() takes
  // a line in parts.
  std::mutex lock;
};

struct Logger {
  long offset_seconds = 0;
  Writer console;
  Writer decoder_file;
  bool has_decoder_file = false;
  Writer main_file;
};

// The gate read by enabled(). Off is 0 and real levels start at 1, so nothing passes until it is
// raised.
std::atomic<int> max_level{static_cast<int>(Level::Off)};
std::atomic<Logger*> installed{nullptr};

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "";
}

std::string_view level_color(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[34m";
    case Level::Debug: return "\x1b[36m";
    case Level::Trace: return "\x1b[37m";
    case Level::Off: break;
  }
  return "";
}

// A higher number is more verbose. With lowest Info (3), Debug (4) is refused and Warn (2) goes on
// to the target test. An "ffmpeg" record is taken by the Decoder writer alone, so it reaches the
// file once and never the console.
bool accepts(const Writer& w, Level level, std::string_view target) {
  if (static_cast<int>(level) > static_cast<int>(w.lowest)) return false;
  bool decoder = target.starts_with(decoder_target);
  if (w.accept == Accept::Decoder) return decoder;
  return !decoder && !is_ignored_target(target);
}

std::string timestamp(long offset_seconds) {
  // The offset is added before the UTC conversion, so gmtime_r yields local time: with 7200, 10:00
  // UTC prints as 12:00.
  std::time_t now = std::time(nullptr) + offset_seconds;
  std::tm tm{};
  gmtime_r(&now, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void write_all(int fd, std::string_view text) {
  // write() may take only part of the text, so the rest is retried from where it stopped. An
  // interrupted call has written nothing and is repeated.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed write drops the record for this writer
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void offer(Writer& w, Level level, std::string_view target, const std::string& stamp, std::string_view message) {
  if (!accepts(w, level, target)) return;
  std::string line;
  line.reserve(stamp.size() + message.size() + 24);
  line += stamp;
  line += ' ';
  if (w.color) line += level_color(level);
  line += '[';
  line += level_name(level);
  line += "] ";
  if (w.color) line += "\x1b[0m";
  line += message;
  line += '\n';
  // Only the console has an err_fd. The file writers leave it at -1 and send errors to out_fd like
  // the rest.
  int fd = (level == Level::Error && w.err_fd >= 0) ? w.err_fd : w.out_fd;
  // The line is complete before the lock is taken, so the lock covers only the write.
  std::lock_guard guard(w.lock);
  write_all(fd, line);
}

bool console_color() {
  const char* term = std::getenv("TERM");
  if (!term || std::string_view(term) == "dumb") return false;
  return std::getenv("NO_COLOR") == nullptr;
}

// Offset of local time from UTC, read once; UTC with a notice when unknown.
long local_offset() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // A failed conversion and an offset out of range end the same way. The notice goes straight to
  // descriptor 2 because no logger is installed yet.
  if (localtime_r(&now, &tm) == nullptr || tm.tm_gmtoff < -max_offset_seconds ||
      tm.tm_gmtoff > max_offset_seconds) {
    write_all(2, "Fuseau local indisponible : les horodatages seront en UTC.\n");
    return 0;
  }
  return tm.tm_gmtoff;
}

void rotate(const fs::path& file) {
  struct stat st{};
  // A missing file also returns here, as on a first start.
  if (::stat(file.c_str(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= rotation_threshold) return;
  fs::path previous = file;
  // Only the last extension is replaced: "kalvestra.log" becomes "kalvestra.log.1". One earlier
  // log is kept, and the next rotation replaces it.
  previous.replace_extension("log.1");
  ::unlink(previous.c_str());
  ::rename(file.c_str(), previous.c_str());
}

}  // namespace

bool is_ignored_target(std::string_view target) noexcept {
  for (std::string_view prefix : ignored_prefixes) {
    if (target.starts_with(prefix)) return true;
  }
  return false;
}

bool enabled(Level level) noexcept {
  return static_cast<int>(level) <= max_level.load(std::memory_order_relaxed);
}

namespace {
std::atomic<Observer> observer{nullptr};
}  // namespace

void set_observer(Observer watcher) noexcept {
  observer.store(watcher);
  // The observer is promised every level, so the gate opens up to Trace. The writers still apply
  // their own lowest level in accepts().
  if (watcher) max_level.store(static_cast<int>(Level::Trace));
}

void record(Level level, std::string_view target, std::string_view message) noexcept {
  if (!enabled(level)) return;
  // The observer runs before the logger is looked up, so it receives records even when none is
  // installed. Its exceptions are swallowed, since one leaving this noexcept function would end
  // the process.
  if (Observer watcher = observer.load(std::memory_order_acquire)) {
    try {
      watcher(level, message);
    } catch (...) {
    }
  }
  // Pairs with the exchange in init_logger(): a thread that sees the pointer also sees the
  // filled-in Logger.
  Logger* logger = installed.load(std::memory_order_acquire);
  if (!logger) return;
  try {
    std::string stamp = timestamp(logger->offset_seconds);
    offer(logger->console, level, target, stamp, message);
    if (logger->has_decoder_file) offer(logger->decoder_file, level, target, stamp, message);
    offer(logger->main_file, level, target, stamp, message);
  } catch (...) {
    // Out of memory while formatting: the record is dropped.
  }
}

fs::path log_file_path() { return platform::paths::app_data_dir() / "logs" / "kalvestra.log"; }

void init_logger() {
  fs::path file = log_file_path();
  platform::paths::create_private_dirs(file.parent_path());
  rotate(file);

  // With O_APPEND each write lands at the current end of the file, which lets two writers with
  // separate locks share it.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    write_all(2, fmt::format("⚠️ Impossible d'initialiser le logger dans {}\n", file.string()));
    return;
  }

  auto* logger = new Logger;  // lives until the process ends
  logger->offset_seconds = local_offset();

  logger->console.out_fd = 1;
  logger->console.err_fd = 2;
  logger->console.color = console_color();

  // If the duplicate cannot be made, the log still works, but decoder records are dropped, as no
  // other writer accepts them.
  int dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd >= 0) {
    logger->decoder_file.out_fd = dup_fd;
    logger->decoder_file.lowest = Level::Warn;
    logger->decoder_file.accept = Accept::Decoder;
    logger->has_decoder_file = true;
  }

  logger->main_file.out_fd = fd;

  Logger* expected = nullptr;
  // Only the first Logger is installed. A later call closes its own descriptors, frees its Logger
  // and leaves the first in place.
  if (!installed.compare_exchange_strong(expected, logger)) {
    ::close(fd);
    if (dup_fd >= 0) ::close(dup_fd);
    delete logger;
    return;
  }
  // Raised after the Logger is published, so records let through by this store find a writer.
  max_level.store(static_cast<int>(Level::Info));

  install_panic_hook();
  info("Logger initialisé → {}", file.string());
}

}  // namespace kal::log
