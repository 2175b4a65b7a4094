/*
 * Prepares what an import needs before it touches files: the covers folder with the shared pool,
 * and the database row of the folder. The row is looked up first and inserted only when the lookup
 * succeeds and finds nothing.
 */
#include "service/library/import/context.hpp"

#include <fmt/core.h>

#include "helper/library/thumbnail_helper.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "service/library/import/analysis.hpp"

namespace kal::service::library::import {

namespace fs = std::filesystem;
using repository::library::LibraryDirRepository;

LibrarySaveContext create_context(std::shared_ptr<platform::db::Pool> pool) {
  fs::path covers = helper::library::covers_dir();
  // A relative path is resolved against the process's working directory whenever it is used.
  if (!covers.is_absolute()) covers = "covers";
  return LibrarySaveContext{std::move(covers), std::move(pool)};
}

Result<entity::library::LibraryDir> find_or_create_dir(platform::db::Pool& pool, std::int64_t library_id,
                                                       std::string_view path) {
  auto found = LibraryDirRepository::find_by_library_and_path(pool, library_id, path);
  if (!found) return fail(fmt::format("Failed to find directory: {}", found.error().text()));
  // Two layers: the result says whether the query ran, the optional inside whether a row exists.
  if (*found) return std::move(**found);
  entity::library::LibraryDirCreate dir;
  dir.library_id = library_id;
  dir.path = std::string(path);
  dir.name = file_name_of(path);
  if (dir.name.empty()) dir.name = "Unknown";
  auto made = LibraryDirRepository::insert_library_dir(pool, dir);
  if (!made) return fail(made.error().text());
  return std::move(*made);
}

}  // namespace kal::service::library::import
