#pragma once
// The listening history of each profile. Stateless; blocking; one statement
// each; errors are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mapper/recent/recent_file_list_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::recent {

struct RecentFileRepository {
  // One start of `path`: a new row (linked to the tag cache entry of the
  // path, with `source_id`), or the row played again (count + 1, position 0,
  // link looked up anew, source kept).
  static platform::db::DbResult<void> insert_recent_file(platform::db::Executor ex, std::int64_t profil_id,
                                                         const std::string& path, std::int64_t source_id);
  // The 50 latest, newest first: of `source_id`, or without one of this
  // computer and every enabled media server.
  static platform::db::DbResult<std::vector<mapper::recent::RecentFileListView>> get_recent_files(
      platform::db::Executor ex, std::int64_t profil_id, std::optional<std::int64_t> source_id);
  static platform::db::DbResult<void> remove_recent_file(platform::db::Executor ex, std::int64_t profil_id,
                                                         const std::string& path);
  // Of `source_id`, or without one the whole history.
  static platform::db::DbResult<void> clear_recent_files(platform::db::Executor ex, std::int64_t profil_id,
                                                         std::optional<std::int64_t> source_id);
};

}  // namespace kal::repository::recent
