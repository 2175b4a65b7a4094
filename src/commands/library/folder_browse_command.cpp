/*
 * Lists one folder level: resolves the requested path, makes sure it lies in a library folder,
 * reads and sorts the entries, then adds track data and sub-folder previews from the database. Two
 * roots are in play: the canonical path opens the folder, while the base, built on the library's
 * stored path, forms the entries' paths. Names also exist twice, as raw bytes for the lookups and
 * as lossy text for the page.
 */
#include "commands/library/folder_browse_command.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "helper/files/page_path.hpp"
#include "helper/files/walk.hpp"
#include "platform/icu/lower.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/library/folder_preview.hpp"

namespace kal::commands::library {

namespace fs = std::filesystem;
using mapper::library::DirEntry;
using repository::library::LibraryDirRepository;
using repository::library::LibraryTrackRepository;

namespace {

std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

std::string lossy(const std::string& bytes) {
  return platform::text::to_utf8_lossy(bytes);
}

// The library folder holding `canonical`: its stored path with the rest of
// `canonical` below it appended. Rows whose folder cannot be made canonical
// are passed over; the longest canonical folder wins, the first on a tie.
std::optional<std::string> browsing_base(const std::vector<entity::library::LibraryDir>& dirs,
                                         const fs::path& canonical) {
  const entity::library::LibraryDir* best = nullptr;
  fs::path best_root;
  for (const auto& dir : dirs) {
    std::error_code ec;
    // The stored folder must be resolved as well: `canonical` has no links left, so a stored path
    // that goes through one would not match as its parent.
    fs::path root = fs::canonical(fs::path(dir.path), ec);
    if (ec || !platform::shell::is_within(canonical, root)) continue;
    // With "/music" and "/music/jazz" both stored, "/music/jazz/live" belongs to the second.
    if (best && root.native().size() <= best_root.native().size()) continue;
    best = &dir;
    best_root = std::move(root);
  }
  if (!best) return std::nullopt;

  // Steps over as many components as the root has; is_within has made sure they are there. An
  // empty part, as a trailing slash yields, has no counterpart in `canonical` and is not counted.
  auto at = canonical.begin();
  for (const auto& part : best_root) {
    if (!part.empty()) ++at;
  }
  // If the stored "/mnt/link" resolves to "/data/music", then "/data/music/jazz" becomes
  // "/mnt/link/jazz".
  std::string base = best->path;
  for (bool first = true; at != canonical.end(); ++at, first = false) {
    // Only the first part can meet a slash that is already there: "/music/" and "jazz" give
    // "/music/jazz".
    if (!first || base.empty() || base.back() != '/') base += '/';
    base += at->native();
  }
  return base;
}

// The lower-cased extension when the name is an audio file's.
std::optional<std::string> audio_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot in front marks a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  // Bytes that are not UTF-8 are turned away before the case mapping, which works on text.
  if (!platform::text::is_valid_utf8(ext)) return std::nullopt;
  std::string lower = platform::icu::to_lower(ext);
  const auto& known = helper::files::audio_extensions;
  if (std::find(known.begin(), known.end(), lower) == known.end())
    return std::nullopt;
  return lower;
}

// Lets unique_ptr close the folder on every way out of read_level; a null pointer never reaches
// it.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// An entry as the page gets it (name and path as text), with its name's and
// its path's bytes.
struct Listed {
  DirEntry entry;
  // The raw name, by which a folder's preview is looked up.
  std::string name;
  // The raw full path, by which a file's track record is looked up. The lossy text would miss it
  // for a name that is not UTF-8.
  std::string bytes;
};

// One level of `folder`: sub-folders and audio files, without hidden names
// and without symbolic links; an entry whose type cannot be read is skipped.
Result<std::vector<Listed>> read_level(const std::string& folder, const std::string& base) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return fail("Failed to read directory: " + error_text(errno));
  // Belongs to `dir` and must not be closed on its own. It lets fstatat look names up in the
  // folder that is open.
  const int fd = dirfd(dir.get());
  const std::string joint = !base.empty() && base.back() == '/' ? base : base + '/';
  std::vector<Listed> out;
  while (const dirent* e = readdir(dir.get())) {
    // Copied, because the next readdir may overwrite the entry.
    const std::string raw = e->d_name;
    // This also drops "." and "..".
    if (raw.starts_with('.')) continue;
    unsigned char type = e->d_type;
    struct stat st {};
    bool have_stat = false;
    // Some file systems do not report a type, so it is asked for here. Without NOFOLLOW a link
    // would pass as the file or folder it points to.
    if (type == DT_UNKNOWN) {
      if (fstatat(fd, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      have_stat = true;
      // DT_LNK stands here for whatever is neither folder nor regular file; the last branch below
      // skips it.
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    DirEntry entry;
    if (type == DT_DIR) {
      entry.is_dir = true;
    } else if (type == DT_REG) {
      entry.extension = audio_extension(raw);
      // Tested before the size is read, so other files cost no further call.
      if (!entry.extension) continue;
      // Skipped when the type check already filled `st`. If the call fails, the file is still
      // listed, with size 0.
      if (!have_stat && fstatat(fd, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) have_stat = true;
      entry.size = have_stat ? static_cast<std::uint64_t>(st.st_size) : 0;
    } else {
      continue;
    }
    std::string bytes = joint + raw;
    entry.name = lossy(raw);
    entry.path = lossy(bytes);
    out.push_back({std::move(entry), raw, std::move(bytes)});
  }
  return out;
}

// Folders first, then by full Unicode lower case as UTF-8 bytes; stable.
void sort_entries(std::vector<Listed>& entries) {
  // Each lower-cased name is computed once, not again for every comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    keys.emplace_back(platform::icu::to_lower(entries[i].entry.name), i);
  // Positions are sorted rather than the entries, so the comparison can index `entries` and
  // `keys`, which stay unmoved until the order is settled.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].entry.is_dir != entries[b].entry.is_dir) return entries[a].entry.is_dir;
    // "a.mp3" comes before "B.mp3", but "Été" comes after "zoo", as its first byte, 0xC3, is above
    // that of "z".
    return keys[a].first < keys[b].first;
  });
  std::vector<Listed> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace

Result<std::vector<DirEntry>> list_directory(const state::AppState& state, std::int64_t library_id,
                                             const std::string& path) {
  auto dirs = LibraryDirRepository::find_all_by_library_id(state.pool, library_id);
  if (!dirs) return fail("Failed to get dirs: " + dirs.error().text());

  // The page names a folder by the text it was sent, which disk_path turns
  // back into the bytes of a name that is not UTF-8.
  std::error_code ec;
  // Resolves ".." and links and fails if the folder does not exist, so the check below judges
  // where the path really leads: "/music/../etc" is treated as "/etc".
  const fs::path canonical = fs::canonical(fs::path(helper::files::disk_path(path)), ec);
  if (ec) return fail("Invalid path: " + ec.message());

  // Must stay ahead of read_level: no folder is opened before a library folder is found to hold
  // it.
  const auto base = browsing_base(*dirs, canonical);
  if (!base) return fail(std::string("Accès refusé : ce dossier n'est pas dans la bibliothèque"));

  auto listed = read_level(canonical.native(), *base);
  if (!listed) return fail(std::move(listed.error()));
  sort_entries(*listed);

  std::vector<std::string> paths;
  bool any_folder = false;
  for (const Listed& l : *listed) {
    if (l.entry.is_dir)
      any_folder = true;
    else
      paths.push_back(l.bytes);
  }
  if (!paths.empty()) {
    // One lookup covers all the files of the level.
    auto records = LibraryTrackRepository::find_entries_by_paths(state.pool, library_id, paths);
    for (Listed& l : *listed) {
      DirEntry& e = l.entry;
      if (e.is_dir) continue;
      // Taking the node out of the map allows its strings to be moved. A file without a record
      // stays in the list with these fields unset.
      auto node = records.extract(l.bytes);
      if (node.empty()) continue;
      auto& f = node.mapped();
      e.track_id = std::move(f.track_id);
      e.title = std::move(f.title);
      e.artist = std::move(f.artist);
      e.duration = f.duration;
      e.thumbnail_path = std::move(f.thumbnail_path);
    }
  }
  if (any_folder) {
    // Also fetched once for the whole level, and only when it has a sub-folder.
    auto previews = service::library::subfolder_previews(state.pool, library_id, *base);
    for (Listed& l : *listed) {
      if (!l.entry.is_dir) continue;
      auto node = previews.extract(l.name);
      if (!node.empty()) l.entry.preview = std::move(node.mapped());
    }
  }
  std::vector<DirEntry> entries;
  entries.reserve(listed->size());
  // Only the page's form leaves the function; the raw names and paths are dropped here.
  for (Listed& l : *listed) entries.push_back(std::move(l.entry));
  return entries;
}

}  // namespace kal::commands::library
