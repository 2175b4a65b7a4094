/*
 * Checks whether a library folder can be reached and, when its path is missing, looks for the same
 * SMB share under another GVFS mount name. The search cuts the stored path into mount folder and
 * remainder, then tries sibling mounts whose names give the same share. Its answer travels in the
 * report returned for the folder; reports gathered by a caller are turned into one JSON event. The
 * search only reads the file system, while the check also writes an error mark on the folder's
 * row.
 */
#include "service/library/import/unavailable.hpp"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/remount/remount.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_dir_repository.hpp"

namespace kal::service::library::import {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view share_mark = "smb-share:";

// A "smb-share:…" folder name in valid UTF-8.
bool is_share_name(const std::string& name) {
  return name.starts_with(share_mark) && platform::text::is_valid_utf8(name);
}

// The share named by a "smb-share:…" folder name; nothing for other names.
std::optional<std::string> mount_share(const std::string& name) {
  if (!is_share_name(name)) return std::nullopt;
  // For "smb-share:server=nas,share=music" the text handed on is "server=nas,share=music".
  return core::remount::share_of(std::string_view(name).substr(share_mark.size()));
}

// A missing path shows in the type, another failure such as a refused permission in ec, hence both
// tests. A regular file counts as present too.
bool has_metadata(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// With "/run/user/1000/gvfs/smb-share:server=nas,share=music/Rock", prefix stops at the share
// folder and rest becomes "Rock". The answer names the two mount folders only, without rest.
std::optional<Remount> find_remount(const fs::path& path) {
  fs::path prefix;
  auto it = path.begin();
  std::string mount;
  for (; it != path.end(); ++it) {
    prefix /= *it;
    const std::string name = it->native();
    if (is_share_name(name)) {
      mount = name;
      break;
    }
  }
  if (it == path.end()) return std::nullopt;
  // An ordinary folder that merely bears such a name is left alone: the mount must lie directly in
  // "gvfs".
  if (prefix.parent_path().filename() != "gvfs") return std::nullopt;
  const auto old_share = mount_share(mount);
  if (!old_share) return std::nullopt;
  fs::path rest;
  for (++it; it != path.end(); ++it) rest /= *it;

  const fs::path gvfs = prefix.parent_path();
  std::error_code ec;
  fs::directory_iterator entries(gvfs, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> candidates;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(ec)) {
    if (ec) break;
    const fs::path candidate = gvfs / entries->path().filename();
    if (candidate == prefix || candidate.native() == prefix.native()) continue;
    const auto share = mount_share(candidate.filename().native());
    if (share && *share == *old_share) candidates.push_back(candidate);
  }
  // Directory order is unspecified; sorting makes the choice stable when several mounts serve the
  // share.
  std::sort(candidates.begin(), candidates.end());
  for (const auto& candidate : candidates) {
    // Joining an empty rest would add a trailing separator, so the mount folder is then tested as
    // it is.
    if (has_metadata(rest.empty() ? candidate : candidate / rest))
      return Remount{platform::text::to_utf8_lossy(prefix.native()),
                     platform::text::to_utf8_lossy(candidate.native())};
  }
  return std::nullopt;
}

}  // namespace

std::optional<UnavailableDir> check_dir_available(platform::db::Pool& pool, const entity::library::LibraryDir& dir) {
  const fs::path path(dir.path);
  std::error_code ec;
  // A failed status read also answers false; ec is there to keep the call from throwing.
  if (fs::is_directory(path, ec)) return std::nullopt;
  log::warn("📁 Dossier inaccessible, non scanné : {}", dir.path);
  (void)repository::library::LibraryDirRepository::mark_scan_error(pool, dir.id, "unavailable");
  UnavailableDir out{dir.id, dir.path, std::nullopt};
  if (!has_metadata(path)) out.remount = find_remount(path);
  return out;
}

std::string unavailable_payload(std::int64_t library_id, const std::vector<UnavailableDir>& dirs) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& d : dirs) {
    nlohmann::json remount = nullptr;
    if (d.remount) remount = {{"old_root", d.remount->old_root}, {"new_root", d.remount->new_root}};
    // dump() throws on invalid UTF-8, and stored paths may hold any bytes, hence the lossy
    // conversion.
    list.push_back({{"dir_id", platform::text::to_utf8_lossy(d.dir_id)},
                    {"path", platform::text::to_utf8_lossy(d.path)},
                    {"remount", std::move(remount)}});
  }
  return nlohmann::json{{"library_id", library_id}, {"dirs", std::move(list)}}.dump();
}

void emit_unavailable(const helper::event::Emitter& emit, std::int64_t library_id,
                      std::vector<UnavailableDir> dirs) {
  if (dirs.empty()) return;
  helper::event::send_event(emit, "library-dirs-unavailable", unavailable_payload(library_id, dirs));
}

}  // namespace kal::service::library::import
