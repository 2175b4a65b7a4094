/*
 * Maps each remote track to a local file and trims or deletes the files behind that table.
 * register_ fills PREPARED and RECENT together; open looks the track up through cached and returns
 * either a reader on a running download or a source with its own descriptor, so a track has to be
 * registered before it is opened. abandon_others, prune and clear_server combine these tables with
 * the download registry, matching local files by path_key and not by raw text.
 */
#include "core/subsonic/stream.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "core/podcast/download/registry.hpp"
#include "helper/files/fd.hpp"
#include "helper/files/path_key.hpp"
#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::subsonic::stream {

namespace {

namespace download = podcast::download;
using helper::files::path_key;

constexpr int clear_attempts = 10;
constexpr std::chrono::milliseconds clear_pause{200};

// `key` names `folder` or lies below it (both path keys).
bool inside(const std::string& key, const std::string& folder) {
  if (!key.starts_with(folder)) return false;
  if (key.size() == folder.size()) return true;
  // A bare prefix is not enough: with folder "/c/1", the key "/c/12/a" has '2' at index 4 and is
  // outside, while "/c/1/a" has '/' there and is inside. `folder` must not be empty, as its last
  // character is read.
  return folder.back() == '/' || key[folder.size()] == '/';
}

// A file that owns its descriptor.
class OwnedFile final : public platform::ffmpeg::ByteSource {
 public:
  explicit OwnedFile(int fd) noexcept : fd_(fd), file_(fd) {}
  Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    return file_.read_at(offset, buffer, size);
  }
  std::optional<std::uint64_t> size() override { return file_.size(); }

 private:
  helper::files::Fd fd_;
  platform::ffmpeg::FileSource file_;
};

// One complete file of the cache walk.
struct Entry {
  timespec mtime;
  std::uint64_t size;
  std::string path;
};

// "x.part": at least one character before ".part".
bool is_partial(std::string_view name) { return name.size() > 5 && name.ends_with(".part"); }

// The complete files under the cache root, no link followed; the ".part"
// files without a running download are deleted on the way.
std::vector<Entry> walk(const std::string& root) {
  std::vector<Entry> entries;
  std::vector<std::string> folders{root};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* listing = ::fdopendir(fd);
    // Once fdopendir succeeds the stream owns fd and closedir closes it; on failure it is still
    // ours to close.
    if (listing == nullptr) {
      ::close(fd);
      continue;
    }
    while (const dirent* e = ::readdir(listing)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      struct stat st {};
      // Looks at the entry itself, so a link to a folder is listed like a file, with the link's
      // own size, instead of being entered.
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::string path = folder;
      if (path.back() != '/') path += '/';
      path += name;
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(std::move(path));
      } else if (is_partial(name)) {
        // Downloads are looked up under the final name: "7/a.mp3.part" asks for "7/a.mp3". Partial
        // files do not reach `entries`, so prune does not count their bytes.
        if (!download::get(path.substr(0, path.size() - 5))) (void)::unlinkat(fd, e->d_name, 0);
      } else {
        entries.push_back({st.st_mtim, static_cast<std::uint64_t>(st.st_size), std::move(path)});
      }
    }
    ::closedir(listing);
  }
  return entries;
}

// Deletes `folder` and everything in it, retrying while something holds it.
void remove_tree(const std::filesystem::path& folder, std::int64_t id, bool cache) {
  for (int attempt = 1; attempt <= clear_attempts; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // A folder already gone counts as deleted. Another error starts over on what is left, for
    // instance after a file was added while remove_all was emptying the folder.
    if (!ec || ec == std::errc::no_such_file_or_directory) return;
    if (attempt == clear_attempts) {
      if (cache)
        log::warn("☁️  Cache du serveur {} non effacé : {}", id, ec.message());
      else
        log::warn("☁️  Copies hors ligne du serveur {} non effacées : {}", id, ec.message());
      return;
    }
    std::this_thread::sleep_for(clear_pause);
  }
}

}  // namespace

// Made on first use and not deleted, so no static destructor runs on it and a thread still working
// at exit finds a usable mutex.
Prepared& PREPARED() {
  static Prepared* prepared = new Prepared();
  return *prepared;
}

Recent& RECENT() {
  static Recent* recent = new Recent();
  return *recent;
}

std::filesystem::path cache_root() { return platform::paths::app_data_dir() / "servers-cache"; }
std::filesystem::path offline_root() { return platform::paths::app_data_dir() / "servers-offline"; }

void register_(const std::string& remote, std::string file) {
  const std::string key = path_key(file);
  Recent& recent = RECENT();
  std::lock_guard recent_lock(recent.mutex);
  // Drops an earlier mention first, so registering again moves a file to the newest end: a, b, c
  // then a gives b, c, a; a further d pushes out b.
  std::erase_if(recent.files, [&](const std::string& f) { return path_key(f) == key; });
  recent.files.push_back(file);
  while (recent.files.size() > recent_count) recent.files.pop_front();
  Prepared& prepared = PREPARED();
  // Taken while RECENT is still locked. Code that holds both must keep this order, or two threads
  // could each wait for the other's lock.
  std::lock_guard prepared_lock(prepared.mutex);
  prepared.files.insert_or_assign(remote, std::move(file));
}

std::optional<std::string> cached(const std::string& remote) {
  Prepared& prepared = PREPARED();
  std::lock_guard lock(prepared.mutex);
  const auto found = prepared.files.find(remote);
  if (found == prepared.files.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> extension_hint(const std::filesystem::path& file) {
  const std::filesystem::path last = file.filename();
  const std::string& name = last.native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (!platform::text::is_valid_utf8(name)) return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string hint = name.substr(dot + 1);
  for (char& c : hint)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return hint;
}

podcast::download::IoResult<std::optional<Opened>> open(const std::string& path,
                                                        std::shared_ptr<const std::atomic<bool>> stop) {
  using podcast::download::IoError;
  using podcast::download::IoKind;
  if (path.size() < 9 || !path.starts_with("remote://") || !platform::text::is_valid_utf8(path))
    return std::nullopt;
  const std::optional<std::string> file = cached(path);
  if (!file) return std::unexpected(IoError{IoKind::not_found, "morceau distant non préparé"});
  Opened opened;
  opened.hint = extension_hint(*file);
  // Asked before the disk, because a track still loading has to be read through its download. An
  // error is passed on, a reader is used, and an empty pointer leads to the plain open below.
  auto growing = download::reader(*file, std::move(stop));
  if (!growing) return std::unexpected(growing.error());
  if (*growing) {
    opened.source = std::shared_ptr<platform::ffmpeg::ByteSource>(std::move(*growing));
    opened.growing = true;
    return opened;
  }
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    const int code = errno;
    return std::unexpected(IoError{code == ENOENT ? IoKind::not_found : IoKind::system,
                                   *file + ": " + helper::files::errno_text(code)});
  }
  opened.source = std::make_shared<OwnedFile>(fd);
  return opened;
}

void touch(const std::filesystem::path& file) {
  // Non-blocking: a FIFO without a reader fails instead of waiting.
  const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  // Index 0 is the access time, index 1 the modification time. prune sorts by the latter, so
  // touching a file puts it at the back of the deletion queue.
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  (void)::futimens(fd, times);
  ::close(fd);
}

void abandon_others(const std::string& keep) {
  const std::string cache = path_key(cache_root().string());
  const std::string keep_key = path_key(keep);
  Prepared& prepared = PREPARED();
  std::lock_guard lock(prepared.mutex);
  for (const auto& [remote, file] : prepared.files) {
    if (remote == keep || path_key(remote) == keep_key) continue;
    if (!inside(path_key(file), cache)) continue;
    if (auto running = download::get(file)) {
      log::debug("☁️  Téléchargement abandonné : {}", file);
      running->cancelled.store(true);
    }
  }
}

void prune() {
  std::vector<std::string> spared;
  {
    Recent& recent = RECENT();
    std::lock_guard lock(recent.mutex);
    for (const std::string& f : recent.files) spared.push_back(path_key(f));
  }
  std::vector<Entry> entries = walk(cache_root().string());
  std::uint64_t total = 0;
  for (const Entry& e : entries) total += e.size;
  // Spared and loading files count towards the total too, so it can still be above the limit at
  // the end. walk has dropped stale ".part" files by now, even when nothing needs pruning.
  if (total <= cache_limit) return;
  // Oldest first, nanoseconds deciding within one second. With 2500 MiB in the cache and a limit
  // of 2048, deleting files of 300 and 400 MiB leaves 2200, then 1800, and the loop stops.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.mtime.tv_sec != b.mtime.tv_sec ? a.mtime.tv_sec < b.mtime.tv_sec : a.mtime.tv_nsec < b.mtime.tv_nsec;
  });
  for (const Entry& e : entries) {
    if (total <= cache_limit) break;
    if (download::get(e.path)) continue;
    const std::string key = path_key(e.path);
    if (std::find(spared.begin(), spared.end(), key) != spared.end()) continue;
    if (::unlink(e.path.c_str()) != 0) continue;
    {
      Prepared& prepared = PREPARED();
      std::lock_guard lock(prepared.mutex);
      // Several remote paths may name one file, so every match goes; otherwise cached would go on
      // answering with a deleted file.
      std::erase_if(prepared.files, [&](const auto& item) { return path_key(item.second) == key; });
    }
    total -= e.size;
  }
}

void clear_server(std::int64_t server_id) {
  if (server_id < 1) return;
  const std::string name = std::to_string(server_id);
  const std::filesystem::path cache = cache_root() / name;
  const std::filesystem::path offline = offline_root() / name;
  const std::string cache_key = path_key(cache.string());
  const std::string offline_key = path_key(offline.string());
  const auto of_server = [&](const std::string& key) { return inside(key, cache_key) || inside(key, offline_key); };

  // Every download into either folder: a running offline copy would
  // otherwise make its folder again.
  std::vector<std::shared_ptr<download::Download>> running;
  {
    download::Registry& active = download::ACTIVE();
    std::lock_guard lock(active.mutex);
    for (const auto& [key, d] : active.downloads)
      if (of_server(key)) running.push_back(d);
  }
  // The shared pointers keep each download alive after the registry lets it go, so flags can be
  // set and waits made without the registry lock.
  for (const auto& d : running) d->cancelled.store(true);
  {
    Recent& recent = RECENT();
    std::lock_guard lock(recent.mutex);
    std::erase_if(recent.files, [&](const std::string& f) { return of_server(path_key(f)); });
  }
  {
    Prepared& prepared = PREPARED();
    std::lock_guard lock(prepared.mutex);
    std::erase_if(prepared.files, [&](const auto& item) { return of_server(path_key(item.second)); });
  }
  // A cancelled transfer ends at its next check; one still waiting for its
  // head ends after it.
  const auto& limits = download::durations();
  // One deadline shared by all transfers, not one for each: the time left is worked out anew per
  // transfer, and once it is used up deletion goes ahead without further waiting.
  const auto until = std::chrono::steady_clock::now() + limits.head + limits.last_block + std::chrono::seconds(5);
  for (const auto& d : running) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero()) break;
    (void)d->wait_for(std::numeric_limits<std::uint64_t>::max(), left);
  }
  remove_tree(offline, server_id, false);
  remove_tree(cache, server_id, true);
}

}  // namespace kal::core::subsonic::stream
