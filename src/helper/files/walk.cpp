/*
 * Lists the audio files below a root folder, depth first, with a stack of folders still to read in
 * place of recursion. Each opened folder is checked for a kernel file system and read entry by
 * entry: subfolders go on the stack, files are picked by name as audio, misnamed or left-over
 * temporary. Folders that fail wholly or in part are collected and the walk goes on, while the
 * progress callback can stop it early. A set of resolved paths keeps links from leading the walk
 * round in circles.
 */
#include "helper/files/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "helper/files/temporary.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::helper::files {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 2> never_entered = {"System Volume Information", "$RECYCLE.BIN"};

// The kernel's own filesystems, which hold no music; /proc and /sys also lead
// back into the whole tree through their links. Not tmpfs: devtmpfs reports
// the same magic, and /tmp or /dev/shm hold real files.
constexpr std::array<std::uint32_t, 21> pseudo_filesystems = {
    PROC_SUPER_MAGIC,
    SYSFS_MAGIC,
    DEBUGFS_MAGIC,
    TRACEFS_MAGIC,
    SECURITYFS_MAGIC,
    CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC,
    DEVPTS_SUPER_MAGIC,
    PSTOREFS_MAGIC,
    BPF_FS_MAGIC,
    EFIVARFS_MAGIC,
    SELINUX_MAGIC,
    SMACK_MAGIC,
    BINFMTFS_MAGIC,
    NSFS_MAGIC,
    RDTGROUP_SUPER_MAGIC,
    HUGETLBFS_MAGIC,
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x67596969,  // rpc_pipefs
};

bool on_pseudo_filesystem(int dir_fd) noexcept {
  struct statfs st {};
  if (::fstatfs(dir_fd, &st) != 0) return false;
  // f_type is signed; 32 bits on both sides keep a magic number with its top bit set comparable.
  const auto type = static_cast<std::uint32_t>(st.f_type);
  for (std::uint32_t pseudo : pseudo_filesystems) {
    if (type == pseudo) return true;
  }
  return false;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_never_entered(std::string_view name) {
  if (!platform::text::is_valid_utf8(name)) return false;
  for (std::string_view skipped : never_entered) {
    if (iequals_ascii(name, skipped)) return true;
  }
  return false;
}

std::string identity(const fs::path& folder) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
  // A folder that cannot be resolved stands under its written path, so it still reaches opendir
  // and is reported if that fails too.
  return resolved ? std::string(resolved.get()) : folder.native();
}

// The path in double quotes with backslash escapes, as the log shows it.
std::string log_quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x80) {
      const std::size_t start = pos;
      const char32_t c = platform::text::next_code_point(text, pos);
      // A genuine U+FFFD is three bytes long, so one that took a single byte marks a byte that is
      // not UTF-8. It is logged by value: 0xE9 gives \xe9.
      if (c == 0xFFFD && pos == start + 1) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xF];
      } else {
        out.append(text.substr(start, pos - start));
      }
      continue;
    }
    ++pos;
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u{";
          if (b >= 0x10) out += hex[b >> 4];
          out += hex[b & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(b);
        }
    }
  }
  out += '"';
  return out;
}

enum class Kind { Folder, File, Unknown };

// The entry's kind; a symbolic link counts as the kind of its final target
// when that is a folder, as a file otherwise.
Kind entry_kind(int dir_fd, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Unknown;
    // Pipes, sockets and devices end up as files here, as they do below when d_type names them.
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  }
  if (type == DT_DIR) return Kind::Folder;
  if (type != DT_LNK) return Kind::File;
  struct stat target {};
  // A link whose target is missing fails this stat and counts as a file.
  return ::fstatat(dir_fd, entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode) ? Kind::Folder
                                                                                     : Kind::File;
}

}  // namespace

bool has_audio_extension(std::string_view name) noexcept {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (!platform::text::is_valid_utf8(ext)) return false;
  for (std::string_view audio : audio_extensions) {
    if (iequals_ascii(ext, audio)) return true;
  }
  return false;
}

bool has_padded_audio_extension(std::string_view name) noexcept {
  const std::size_t end = name.find_last_not_of(" \t\r\n\v\f");
  // A name without trailing blanks is left to has_audio_extension. In "a.ext " the last other
  // character is at index 4 of 6 characters, so "a.ext" is tested.
  if (end == std::string_view::npos || end + 1 == name.size()) return false;
  return has_audio_extension(name.substr(0, end + 1));
}

bool read_dir_deep_with_progress(const fs::path& root, std::vector<fs::path>& files,
                                 std::vector<fs::path>& unreadable, const WalkProgress& progress,
                                 std::vector<fs::path>* misnamed, std::size_t* temporaries_removed) {
  std::unordered_set<std::string> seen;
  std::vector<fs::path> stack{root};
  std::vector<fs::path> subfolders;
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    // Marked before it is opened, so a folder reached through two links is read and reported once.
    if (!seen.insert(identity(folder)).second) continue;

    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) {
      // Saved first, as the calls that build the log line may change errno.
      const int err = errno;
      log::warn("Impossible de lire le dir {}: {}", log_quoted(folder.native()),
                std::system_category().message(err));
      unreadable.push_back(folder);
      continue;
    }
    const int dir_fd = ::dirfd(dir.get());
    // Asked of the open folder, the root included; a folder skipped here does not count as
    // unreadable.
    if (on_pseudo_filesystem(dir_fd)) continue;
    bool partly_unreadable = false;
    subfolders.clear();
    while (true) {
      // readdir returns null both at the end and on an error, and only errno tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) partly_unreadable = true;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      switch (entry_kind(dir_fd, *entry)) {
        case Kind::Unknown:
          partly_unreadable = true;
          break;
        case Kind::Folder:
          if (!is_never_entered(name)) subfolders.push_back(folder / name);
          break;
        case Kind::File:
          if (has_audio_extension(name)) {
            files.push_back(folder / name);
            // Stops at once: files keeps what was found so far, and this folder is not added to
            // unreadable.
            if (!progress(files.size())) return false;
          } else if (misnamed && has_padded_audio_extension(name)) {
            misnamed->push_back(folder / name);
          } else if (temporaries_removed && remove_if_left_over(dir_fd, entry->d_name)) {
            ++*temporaries_removed;
          }
          break;
      }
    }
    // After the loop, so that several failing entries add the folder once.
    if (partly_unreadable) unreadable.push_back(folder);
    // Pushed backwards because the stack pops from its end: subfolders read as a, b, c are visited
    // as a, b, c, each with its own subfolders before the next.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) stack.push_back(std::move(*it));
  }
  // Gives the final total, also when there are no files, and can still turn the result into false.
  return progress(files.size());
}

std::vector<fs::path> read_dir_deep(const fs::path& root) {
  std::vector<fs::path> files;
  std::vector<fs::path> unreadable;
  // The callback lets the walk run to its end, so the result is ignored. The list of unreadable
  // folders is dropped, and the caller cannot tell a partial list of files from a full one.
  read_dir_deep_with_progress(root, files, unreadable, [](std::size_t) { return true; });
  return files;
}

}  // namespace kal::helper::files
