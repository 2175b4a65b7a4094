// The file side of the move service: path texts, one file's move, the
// companion files, the pair check and the removal of emptied folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "helper/files/atomic_write.hpp"
#include "helper/files/page_path.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"
#include "service/library/move_service.hpp"

namespace kal::service::library::move_service {
namespace fs = std::filesystem;

namespace {

std::string system_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Works on the text alone: "/a\b//" gives "/a/b", and "/" gives an empty string. Doubled slashes
// inside the path and ".." segments stay as they are.
std::string normalised(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// Follows symbolic links, so a link to an existing file counts and a dangling one does not. Any
// stat failure reads as absent.
bool exists_following(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

constexpr std::array<std::string_view, 7> folder_extensions = {"m3u", "m3u8", "nfo", "log",
                                                               "cue", "txt",  "pdf"};
constexpr std::array<std::string_view, 6> picture_extensions = {"jpg", "jpeg", "png", "gif", "bmp", "webp"};
constexpr std::array<std::string_view, 7> picture_names = {"cover", "folder",  "front", "back",
                                                           "album", "artwork", "thumb"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// "Cover.JPG" passes as a picture with a known name, "photo.jpg" does not, and "notes.txt" passes
// on its extension alone. The lists hold lower case only, because the name is lowered before the
// lookup.
bool folder_companion(std::string_view name) {
  const std::string lower = platform::text::ascii_lower(name);
  const auto dot = lower.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(lower).substr(dot + 1);
  if (one_of(folder_extensions, ext)) return true;
  return one_of(picture_extensions, ext) && one_of(picture_names, std::string_view(lower).substr(0, dot));
}

// A root itself does not count, only what lies strictly under one; with no roots the answer is
// false.
bool below_a_root(const fs::path& canonical, std::span<const fs::path> roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    return canonical != root && platform::shell::is_within(canonical, root);
  });
}

// Accepts a path only when it already equals its normal form, then checks that no segment is
// longer than 255 bytes. The walk starts at 1 to step over the leading slash.
bool plain_absolute(const std::string& path) {
  auto normal = helper::files::normal_absolute_path(path);
  if (!normal || *normal != path) return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > 255) return false;
    start = end + 1;
  }
  return true;
}

// Owns one descriptor and closes it on scope exit. release() gives up ownership, leaving -1
// behind, so a caller can close by hand and read the result without a second close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Best effort: flushes the directory entry after a rename or removal, and failures are ignored. An
// empty folder, the parent of a bare file name, means the current directory.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The copy half of a move across file systems; `rename_error` is the text
// a short copy ends with.
Result<void> copy_across(const std::string& from, const std::string& to, const std::string& rename_error) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) return fail(system_text(errno));
  struct stat st {};
  // Taken from the open descriptor, so the type, size, owner, mode and times belong to the very
  // file being read, even if the path is renamed meanwhile.
  if (::fstat(in.get(), &st) != 0) return fail(system_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(rename_error);
  const fs::path target(to);
  helper::files::remove_stale_temporaries_of(target);
  fs::path temp;
  int out_fd = -1;
  // O_EXCL refuses a name already in use; only that case tries another name, up to 16 times. The
  // copy stays private (0600) until its final mode is set below.
  for (int attempt = 0; attempt < 16 && out_fd < 0; ++attempt) {
    temp = helper::files::temporary_name_for(target);
    out_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out_fd < 0 && errno != EEXIST) break;
  }
  if (out_fd < 0) return fail(system_text(errno));
  Fd out(out_fd);
  // Callers build the text from errno before this runs, so the close and unlink here cannot change
  // the reported error.
  auto give_up = [&](std::string text) -> Result<void> {
    ::close(out.release());
    ::unlink(temp.c_str());
    return fail(std::move(text));
  };
  std::vector<char> buffer(1 << 20);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(system_text(errno));
    if (n == 0) break;
    // write may take fewer bytes than asked, so the rest is sent again from where it stopped.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return give_up(system_text(errno));
      done += w;
    }
    copied += static_cast<std::uint64_t>(n);
  }
  // A source that grew or shrank during the copy no longer matches the size read at the start; the
  // partial copy is dropped and the source kept.
  if (copied != static_cast<std::uint64_t>(st.st_size)) return give_up(rename_error);
  (void)::fchown(out.get(), st.st_uid, st.st_gid);
  // Comes after the change of owner, which can clear the set-user-ID and set-group-ID bits.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return give_up(system_text(errno));
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set once all data is written, since a later write would change the modification time again.
  if (::futimens(out.get(), times) != 0) return give_up(system_text(errno));
  // The contents must reach the disk before the copy takes its final name and the source is
  // removed.
  if (::fsync(out.get()) != 0) return give_up(system_text(errno));
  // Some file systems report a failed write only on close, so its result counts as part of the
  // copy.
  if (::close(out.release()) != 0) {
    ::unlink(temp.c_str());
    return fail(system_text(errno));
  }
  // A true value is an error here. A file already at the target is left alone and the temporary
  // copy is removed.
  if (auto moved = helper::files::move_no_replace(temp, target); moved) {
    ::unlink(temp.c_str());
    return fail(moved.message());
  }
  // Flushes the new name before the old one goes, so a crash in between leaves at least one
  // complete file.
  sync_folder(target.parent_path());
  if (::unlink(from.c_str()) != 0) {
    // Saved first, because the unlink and sync below may overwrite errno.
    const int code = errno;
    // One file stays, at its old place.
    ::unlink(to.c_str());
    sync_folder(target.parent_path());
    return fail(system_text(code));
  }
  return {};
}

// `to` names `from` itself in another letter case (a case-insensitive file
// system): the same file in the same folder, equal names but for case.
bool same_file_other_case(const std::string& from, const std::string& to) {
  // Only ASCII letters are folded: "/m/Song.mp3" and "/m/song.mp3" can match, names differing in
  // an accented letter's case cannot. Equal device and inode numbers then show that both names
  // reach one file.
  if (from == to || platform::text::ascii_lower(from) != platform::text::ascii_lower(to)) return false;
  struct stat a {
  }, b{};
  return ::lstat(from.c_str(), &a) == 0 && ::lstat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

// "/a/b.mp3" gives "/a". A path directly under "/" or without a separator gives an empty string,
// which also ends the climb in prune_emptied_dirs.
std::string parent_of(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos || cut == 0) return {};
  return std::string(path.substr(0, cut));
}

// Cuts at the last dot: "a.b.flac" gives "a.b" and ".lrc" gives an empty string. Expects a bare
// name, since a dot in a folder name would count too.
std::string stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, dot));
}

bool same_path(std::string_view a, std::string_view b) {
  return normalised(a) == normalised(b);
}

// Whole seconds, the fraction dropped. A time before 1970 or an out-of-range nanosecond part gives
// nothing, like a failed stat.
std::optional<std::int64_t> modified_at(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0 || st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000)
    return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::vector<std::pair<std::string, std::string>> companions_of(const std::string& source_folder,
                                                               const std::string& source_stem,
                                                               const std::string& target_folder,
                                                               const std::string& target_stem) {
  std::vector<std::pair<std::string, std::string>> found;
  constexpr std::array<std::array<std::string_view, 2>, 2> spellings = {{{"lrc", "LRC"}, {"cue", "CUE"}}};
  for (const auto& spelt : spellings) {
    // At most one spelling of each kind is taken, lower case first. Without the break, a
    // case-insensitive file system would list the same file twice. The target keeps the spelling
    // found: "01.LRC" stays ".LRC" under its new stem.
    for (const auto ext : spelt) {
      const std::string candidate = source_folder + "/" + source_stem + "." + std::string(ext);
      if (exists_following(candidate)) {
        found.emplace_back(candidate, target_folder + "/" + target_stem + "." + std::string(ext));
        break;
      }
    }
  }
  return found;
}

std::vector<std::string> folder_companions(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !folder_companion(name)) continue;
    struct stat st {};
    // Links are not followed, so a symbolic link or a folder called "cover.jpg" is left out.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir gives no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Climbs from each candidate, removing folders while they are empty and strictly inside a root.
// With root "/m" and candidate "/m/A/B", it tries "/m/A/B", then "/m/A", and stops at "/m".
void prune_emptied_dirs(const std::vector<std::string>& candidates, const std::vector<std::string>& roots) {
  std::vector<std::string> normal_roots;
  // A root of "/" normalises to nothing and is dropped; kept, it would match every absolute path
  // in the prefix test below.
  for (const auto& r : roots)
    if (auto n = normalised(r); !n.empty()) normal_roots.push_back(std::move(n));
  for (const auto& candidate : candidates) {
    std::string current = candidate;
    for (int step = 0; step < 100; ++step) {
      const std::string here = normalised(current);
      const bool inside = std::any_of(normal_roots.begin(), normal_roots.end(), [&](const std::string& root) {
        // The added slash keeps "/music2/x" from passing as inside "/music".
        return root != here && here.starts_with(root + "/");
      });
      if (!inside) break;
      DIR* dir = ::opendir(current.c_str());
      if (!dir) break;
      bool empty = true;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
          empty = false;
          break;
        }
      }
      ::closedir(dir);
      // rmdir itself refuses a folder that is not empty, so a file that arrives after the scan is
      // not lost.
      if (!empty || ::rmdir(current.c_str()) != 0) break;
      current = parent_of(current);
    }
  }
}

// Creates the target folder, then tries a plain rename that never overwrites, and copies only when
// the two paths lie on different file systems.
Result<void> move_file(const std::string& from, const std::string& to) {
  const fs::path target(to);
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  // Must precede the no-replace move: on a case-insensitive file system the target already exists,
  // being the source itself.
  if (same_file_other_case(from, to)) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(system_text(errno));
    return {};
  }
  const auto moved = helper::files::move_no_replace(from, target);
  if (!moved) return {};
  // Any other error, such as an existing target, is final and does not lead to a copy.
  if (moved.value() != EXDEV) return fail(moved.message());
  return copy_across(from, to, moved.message());
}

// Nothing means the move may go ahead; otherwise the text says why not. Without `restructure` only
// a rename within the same folder passes; with it, the target may be anywhere below one of the
// roots.
std::optional<std::string> move_refusal(const std::string& from, const std::string& to, bool restructure,
                                        std::span<const fs::path> roots) {
  const std::string refused(refused_text);
  if (!plain_absolute(from) || !plain_absolute(to)) return refused;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link fails the regular-file check below instead
  // of standing for its target.
  if (::lstat(from.c_str(), &st) != 0) {
    // Gone from inside a root: nothing to move, as the system says.
    const int code = errno;
    // Only a missing file whose place is below a root gets the system's own text; every other
    // failure gets the general refusal.
    const auto place = code == ENOENT ? platform::shell::contained_target(from, roots) : std::nullopt;
    if (place && below_a_root(*place, roots)) return system_text(code);
    return refused;
  }
  if (!S_ISREG(st.st_mode)) return refused;
  const auto source = platform::shell::contained_existing(from, roots);
  if (!source || !below_a_root(*source, roots)) return refused;
  if (!restructure) {
    if (parent_of(from) == parent_of(to) && !to.ends_with('/')) return std::nullopt;
    return refused;
  }
  const auto target = platform::shell::contained_target(to, roots);
  if (target && below_a_root(*target, roots)) return std::nullopt;
  return refused;
}

}  // namespace kal::service::library::move_service
