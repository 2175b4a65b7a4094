#include "commands/library/library_dir_command.hpp"

#include "platform/json/datetime.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "service/library/library_roots.hpp"

namespace kal::commands::library {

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
  if (!*last) return std::optional<std::string>();
  return std::optional<std::string>(platform::json::format_datetime(**last));
}

}  // namespace kal::commands::library
