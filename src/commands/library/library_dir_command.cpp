/*
 * Manages a library's folders and the cache rows kept per path. Reads and writes go straight to
 * the repositories, with two additions: removing a folder also refreshes the library roots, and
 * listing folders corrects the scan status against the shared import slot. That correction touches
 * only the rows being answered.
 */
#include "commands/library/library_dir_command.hpp"

#include "platform/json/datetime.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/library_roots.hpp"

namespace kal::commands::library {

using repository::library::LibraryCacheRepository;
using repository::library::LibraryDirRepository;

Result<void> remove_library_dir(const state::AppState& state, const std::string& dir_id) {
  if (auto r = LibraryDirRepository::delete_by_id(state.pool, dir_id); !r)
    return fail("Failed to remove library dir: " + r.error().text());
  // The folder's files may no longer be read through page-supplied paths.
  (void)service::library::refresh_library_roots(state.pool);
  return {};
}

Result<std::optional<std::string>> get_library_last_scan(const state::AppState& state, std::int64_t library_id) {
  auto last = LibraryDirRepository::find_last_scan_at(state.pool, library_id);
  if (!last) return fail("Failed to get last scan: " + last.error().text());
  // Two layers are unwrapped: the outer one is the database outcome, the inner one the time
  // itself. No scan yet is thus a success with an empty value.
  if (!*last) return std::optional<std::string>();
  return std::optional<std::string>(platform::json::format_datetime(**last));
}

Result<std::vector<entity::library::LibraryDir>> get_library_dirs(const state::AppState& state,
                                                                  std::int64_t library_id) {
  // A folder still "pending" or "scanning" while no import, rescan or relocation holds the
  // slot, before and after the read, was cut off by the end of the program during its scan.
  const auto& slot = service::library::import::IMPORT;
  // Both loads are needed. With the later one alone, an import that ends just after the read would
  // leave a "scanning" row looking cut off; with this one alone, an import that starts just before
  // the read would have its live folder shown as "cancelled".
  const bool busy_before = slot.running.load();
  auto dirs = LibraryDirRepository::find_all_by_library_id(state.pool, library_id);
  if (!dirs) return fail("Failed to get library dirs: " + dirs.error().text());
  if (!busy_before && !slot.running.load()) {
    for (auto& dir : *dirs) {
      // Other statuses are answered as stored.
      if (dir.scan_status == "pending" || dir.scan_status == "scanning") dir.scan_status = "cancelled";
    }
  }
  return std::move(*dirs);
}

Result<entity::library::LibraryCache> create_library_cache(const state::AppState& state,
                                                           const entity::library::LibraryCacheCreate& payload) {
  auto row = LibraryCacheRepository::upsert_library_cache(state.pool, payload);
  if (!row) return fail("Failed to insert library : " + row.error().text());
  return std::move(*row);
}

Result<std::optional<std::int64_t>> get_library_cache_id_by_path(const state::AppState& state,
                                                                 const std::string& path) {
  // A path without a row isn't a failure: it comes back as an empty optional inside a successful
  // result.
  auto id = LibraryCacheRepository::get_library_cache_id_by_path(state.pool, path);
  if (!id) return fail("Failed to get library cache ID : " + id.error().text());
  return *id;
}

}  // namespace kal::commands::library
