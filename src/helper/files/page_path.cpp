/*
 * Turns path text from outside into a path to use on disk, in two independent functions.
 * normal_absolute_path rejects or tidies the text alone. disk_path rebuilds the path from left to
 * right, so that the folders before a component already have their real bytes when that component
 * is looked up.
 */
#include "helper/files/page_path.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/text/utf8.hpp"

namespace kal::helper::files {

Result<std::string> normal_absolute_path(std::string_view path) {
  if (path.empty()) return fail(std::string("Invalid path: empty path"));
  if (path.find('\0') != std::string_view::npos)
    return fail(std::string(nul_path_text));
  if (path.front() != '/') return fail("Invalid path: " + platform::text::excerpt(path) + " is not absolute");
  std::string collapsed;
  collapsed.reserve(path.size());
  // Runs of "/" shrink first, since a leading "//" may be read as a root name of its own.
  // "/a//b/../c/" becomes "/a/b/../c/", then "/a/c/", and the last loop leaves "/a/c".
  for (char c : path)
    if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed += c;
  std::string normal = std::filesystem::path(collapsed).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

bool exists_unfollowed(const std::string& path) {
  // A dangling link counts as existing, and any failure of lstat as absent.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The one name in `folder` that shows as `shown`; none for no match or two.
std::optional<std::string> entry_shown_as(const std::string& folder, std::string_view shown) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    // A valid name shows unchanged, so the exact lookup made before has covered it.
    if (platform::text::is_valid_utf8(name) || platform::text::to_utf8_lossy(name) != shown) continue;
    if (found) return std::nullopt;
    found.emplace(name);
  }
  return found;
}

}  // namespace

std::string disk_path(std::string_view shown) {
  std::string text(shown);
  if (text.find(replacement) == std::string::npos || exists_unfollowed(text)) return text;
  std::string out;
  std::size_t at = 0;
  // The bound is inclusive so that a trailing "/" gives a last empty part and is kept.
  while (at <= text.size()) {
    const std::size_t slash = std::min(text.find('/', at), text.size());
    const std::string_view part = std::string_view(text).substr(at, slash - at);
    if (at > 0) out += '/';
    if (part.find(replacement) == std::string_view::npos || exists_unfollowed(out + std::string(part))) {
      out += part;
    } else if (auto name = entry_shown_as(out, part)) {
      out += *name;
    } else {
      // The untouched input, not the half rebuilt path.
      return text;
    }
    at = slash + 1;
  }
  return out;
}

}  // namespace kal::helper::files
