#pragma once
// Library folders that cannot be reached before a rescan: the row is marked,
// and a GVFS SMB share mounted again under another name is looked for, so the
// page can offer to move the library root.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entity/library/library_dir.hpp"
#include "helper/event/emitter.hpp"
#include "platform/db/pool.hpp"

namespace kal::service::library::import {

// The mount folder of the share in the stored path and the one that now
// serves the same share; both lossy UTF-8.
struct Remount {
  std::string old_root;
  std::string new_root;
};

struct UnavailableDir {
  std::string dir_id;
  std::string path;
  std::optional<Remount> remount;
};

// Nothing when the folder's path is a directory (links followed). Otherwise
// logs, marks the row 'error' / "unavailable" (a failure is ignored) and
// answers the report; the remount is searched only when the path's metadata
// cannot be read at all. Never fails. Blocking (file system, one write).
std::optional<UnavailableDir> check_dir_available(platform::db::Pool& pool, const entity::library::LibraryDir& dir);

// {"dirs":[{"dir_id","path","remount":null|{"new_root","old_root"}}],"library_id"}: keys sorted.
std::string unavailable_payload(std::int64_t library_id, const std::vector<UnavailableDir>& dirs);

// "library-dirs-unavailable" with the list; nothing for an empty list.
void emit_unavailable(const helper::event::Emitter& emit, std::int64_t library_id,
                      std::vector<UnavailableDir> dirs);

}  // namespace kal::service::library::import
