/*
 * Routes a TagEdit to the container writer that matches the file's extension and first bytes.
 * apply() checks for an empty edit, a regular file and a known format, settles interrupted writes,
 * and only then takes the path's lock, under which the writer runs. The lock is an entry in a
 * process-wide set of busy paths that PathWriteLocks uses too, so both sides must name a file by
 * the same canonical path.
 */
#include "core/audio_metadata/injector/injector.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/containers.hpp"
#include "core/audio_metadata/path_name.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_metadata::injector {
namespace fs = std::filesystem;

namespace {

// The first `out.size()` bytes of the file; false when it is shorter or unreadable.
bool read_head(const fs::path& path, std::span<std::uint8_t> out) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; pread then fails
  // on it and the result is false.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    // An interrupted read is retried; end of file or another error ends the loop, and the short
    // count gives false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == out.size();
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    std::size_t extra = c < 0x80             ? 0
                        : (c & 0xE0) == 0xC0 ? 1
                        : (c & 0xF0) == 0xE0 ? 2
                        : (c & 0xF8) == 0xF0 ? 3
                                             : 9;
    // Refuses a byte that cannot start a sequence, the overlong leads C0 and C1, and a sequence
    // running past the end. A final lone C3 at i = 0 has extra = 1 and size 1, so 0 + 1 >= 1
    // refuses it; C3 A9 passes.
    if (extra == 9 || (extra == 1 && c < 0xC2) || i + extra >= text.size() + (extra == 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// File names on disk may hold arbitrary bytes. An extension that is not UTF-8 counts as absent, so
// apply() reports it as "inconnu".
std::optional<std::string> extension_of(const fs::path& path) {
  const auto extension = path_extension(path);
  if (!extension || !valid_utf8(*extension)) return std::nullopt;
  return std::string(*extension);
}

// One write per canonical path at a time.
class PathLocks {
 public:
  // Not recursive: a thread that already holds a path and asks for it again waits forever. Hence
  // apply() must not be called on a path while the same thread holds it through PathWriteLocks.
  void lock(const std::string& path) {
    std::unique_lock guard(mutex_);
    released_.wait(guard, [&] { return !busy_.contains(path); });
    busy_.insert(path);
  }
  void unlock(const std::string& path) {
    {
      std::lock_guard guard(mutex_);
      busy_.erase(path);
    }
    // Waiters for different paths share one condition variable, so all are woken; waking just one
    // could pick a thread whose path is still busy.
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> busy_;
};

PathLocks& path_locks() {
  static PathLocks locks;
  return locks;
}

}  // namespace

PathWriteLocks::PathWriteLocks(std::vector<std::string> canonical_paths)
    : paths_(std::move(canonical_paths)) {
  // One common order prevents deadlock: holders of {a, b} and {b, a} both take a first. Sorting
  // also puts repeats side by side for unique(), and a repeat left in would block on itself in
  // lock().
  std::sort(paths_.begin(), paths_.end());
  paths_.erase(std::unique(paths_.begin(), paths_.end()), paths_.end());
  for (const auto& path : paths_) path_locks().lock(path);
}

PathWriteLocks::~PathWriteLocks() {
  for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) path_locks().unlock(*it);
}

bool starts_with(const fs::path& path, std::string_view magic) {
  std::array<std::uint8_t, 4> head{};
  // The length test comes first, so a magic that is not four bytes long gives false without
  // opening the file.
  return magic.size() == 4 && read_head(path, head) && std::equal(head.begin(), head.end(), magic.begin());
}

bool is_mp4(const fs::path& path) {
  std::array<std::uint8_t, 8> head{};
  return read_head(path, head) && head[4] == 'f' && head[5] == 't' && head[6] == 'y' && head[7] == 'p';
}

std::optional<WritableFormat> detect_writable(const fs::path& path) {
  auto extension = extension_of(path);
  if (!extension) return std::nullopt;
  // Only ASCII letters are folded, on a local copy; the error text in apply() keeps the case of
  // the file name.
  for (char& c : *extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (*extension == "mp3") {
    std::array<std::uint8_t, 3> head{};
    if (!read_head(path, head)) return std::nullopt;
    // Accepts an ID3v2 tag or an MPEG frame sync, which is eleven set bits: FF FB passes because
    // FB & E0 is E0.
    if ((head[0] == 'I' && head[1] == 'D' && head[2] == '3') || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
      return WritableFormat::Mp3;
    return std::nullopt;
  }
  if (*extension == "dsf")
    return starts_with(path, "DSD ") ? std::optional(WritableFormat::Dsf) : std::nullopt;
  if (*extension == "dff")
    return starts_with(path, "FRM8") ? std::optional(WritableFormat::Dff) : std::nullopt;
  if (*extension == "flac")
    return starts_with(path, "fLaC") ? std::optional(WritableFormat::Flac) : std::nullopt;
  if (*extension == "m4a" || *extension == "m4b" || *extension == "mp4")
    return is_mp4(path) ? std::optional(WritableFormat::Mp4) : std::nullopt;
  return std::nullopt;
}

InjectResult<void> apply(const fs::path& path, const TagEdit& edit) {
  if (edit.is_empty()) {
    log::debug("🏷  Aucune modification demandée sur {}", path.string());
    return {};
  }
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  struct stat st {};
  if (ec || ::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(InjectError::io("fichier introuvable : " + path.string()));
  // Detection gets the path as given, so for a symbolic link the link's own extension decides,
  // while the writer receives the canonical target.
  const auto format = detect_writable(path);
  if (!format) return std::unexpected(InjectError::unsupported(extension_of(path).value_or("inconnu")));

  atomic_write::finish_interrupted_writes();
  PathLocks& locks = path_locks();
  locks.lock(canonical.native());
  InjectResult<void> result;
  // A standard exception from a writer becomes an Io error here, so the unlock below still runs
  // and later writes of this path do not wait forever.
  try {
    switch (*format) {
      case WritableFormat::Mp3:
        result = mp3_container::apply(canonical, edit);
        break;
      case WritableFormat::Dsf:
        result = dsf_container::apply(canonical, edit);
        break;
      case WritableFormat::Dff:
        result = dff_container::apply(canonical, edit);
        break;
      case WritableFormat::Flac:
        result = flac_container::apply(canonical, edit);
        break;
      case WritableFormat::Mp4:
        result = mp4_container::apply(canonical, edit);
        break;
    }
  } catch (const std::exception& e) {
    result = std::unexpected(InjectError::io(e.what()));
  }
  locks.unlock(canonical.native());
  return result;
}

}  // namespace kal::core::audio_metadata::injector
