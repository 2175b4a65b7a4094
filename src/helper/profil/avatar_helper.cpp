/*
 * Decides whether a path received as text names one of the program's own avatar files, and deletes
 * a file only after that check. The checks run from the text to the file system: name shape,
 * folder spelling, folder identity, then the entry's type through an open folder descriptor. The
 * test and the deletion share them, so both accept the same paths.
 */
#include "helper/profil/avatar_helper.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/paths/paths.hpp"
#include "platform/shell/asset_scope.hpp"

namespace kal::helper::profil::avatar_helper {
namespace fs = std::filesystem;

namespace {

bool has_parent_component(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The avatars folder, opened without following a link, and the name of a
// regular avatar file in it that `avatar` names. Closes the folder.
class OwnFile {
 public:
  OwnFile(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  // The source is left with -1, so the descriptor is closed once, by the last owner.
  OwnFile(OwnFile&& other) noexcept : dir_(std::exchange(other.dir_, -1)), name_(std::move(other.name_)) {}
  OwnFile& operator=(OwnFile&&) = delete;
  ~OwnFile() {
    if (dir_ >= 0) ::close(dir_);
  }
  // Works relative to the descriptor that was checked, so renaming or replacing the folder in
  // between cannot redirect the deletion.
  void remove() const { ::unlinkat(dir_, name_.c_str(), 0); }

 private:
  int dir_;
  std::string name_;
};

std::optional<OwnFile> own_file(std::string_view avatar) {
  // The C calls below would stop at a NUL and see a shorter name than the one checked here.
  if (avatar.empty() || avatar.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path path{std::string(avatar)};
  const fs::path folder = avatars_dir();
  // ".." has to be refused before lexically_normal, which would fold "x/../avatars" into "avatars"
  // even when x is a link.
  if (has_parent_component(path) || !is_avatar_name(path.filename().string())) return std::nullopt;
  // The text must name the folder itself, not merely begin with its letters.
  if ((path.parent_path() / "").lexically_normal() != (folder / "").lexically_normal()) return std::nullopt;

  // A folder replaced by a link would aim at somewhere else.
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::nullopt;
  // Links higher up in the data directory's path are accepted and resolved here; only the last
  // component must be a real folder.
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path roots[] = {root};
  const auto parent = platform::shell::contained_existing(path.parent_path().string(), roots);
  if (!parent || *parent != root) return std::nullopt;

  const int dir = ::open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  // Built before fstatat, so that the early return below also closes the descriptor.
  OwnFile file(dir, path.filename().string());
  struct stat st {};
  if (::fstatat(dir, path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return file;
}

}  // namespace

fs::path avatars_dir() { return platform::paths::app_data_dir() / "avatars"; }

std::optional<std::string> prepare_avatars_dir(const fs::path& dir) {
  if (auto ec = platform::paths::create_private_dirs(dir)) return ec.message();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::error_code(errno, std::generic_category()).message();
  // The mask includes the set-id and sticky bits, so 02700 is also reset to 0700.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return std::error_code(errno, std::generic_category()).message();
  return std::nullopt;
}

// 36 characters in groups of 8-4-4-4-12 plus ".jpg" make 40; upper-case hex digits are refused.
bool is_avatar_name(std::string_view name) noexcept {
  if (name.size() != 40 || !name.ends_with(".jpg")) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? name[i] != '-' : !is_hex(name[i])) return false;
  }
  return true;
}

bool is_ours(std::string_view avatar) { return own_file(avatar).has_value(); }

void remove_if_ours(const std::optional<std::string>& avatar) {
  if (!avatar) return;
  if (auto file = own_file(*avatar)) file->remove();
}

}  // namespace kal::helper::profil::avatar_helper
