/*
 * Reads the paths of all library folders through the given executor and installs them as the
 * shell's library roots once the read has succeeded.
 */
#include "service/library/library_roots.hpp"

#include "platform/shell/asset_scope.hpp"
#include "repository/library/library_dir_repository.hpp"

namespace kal::service::library {

platform::db::DbResult<void> refresh_library_roots(platform::db::Executor ex) {
  auto paths = repository::library::LibraryDirRepository::all_paths(ex);
  if (!paths) return platform::db::fail(std::move(paths.error()));
  platform::shell::set_library_roots(*paths);
  return {};
}

}  // namespace kal::service::library
