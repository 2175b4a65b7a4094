/*
 * Lists, creates, renames and deletes libraries, and keeps each touched profile's default in
 * order. Creation and deletion both end their writes with ensure_default, whose result is ignored:
 * the main change already stands and is what the caller is told about. Deletion must gather what
 * it needs from the library's rows before they go.
 */
#include "commands/library/library_command.hpp"

#include <optional>

#include "platform/db/pool.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/library/library_repository.hpp"
#include "repository/server/server_repository.hpp"
#include "service/library/library_roots.hpp"

namespace kal::commands::library {

using entity::library::Library;
using repository::library::LibraryFilesRepository;
using repository::library::LibraryRepository;
using repository::server::ServerRepository;

Result<std::vector<Library>> get_libraries(const state::AppState& state, std::int64_t profil_id) {
  auto rows = LibraryRepository::find_libraries_by_profile_id(state.pool, profil_id);
  if (!rows) return fail("Failed to get libraries : " + rows.error().text());
  return std::move(*rows);
}

Result<Library> create_library(const state::AppState& state, const entity::library::LibraryCreate& payload) {
  auto inserted = LibraryRepository::insert_library(state.pool, payload.profil_id, payload.name,
                                                    payload.description, 0);
  if (!inserted) return fail("Failed to insert library : " + inserted.error().text());
  static_cast<void>(LibraryRepository::ensure_default(state.pool, inserted->profil_id));
  // Read again after ensure_default, which may have changed the new row; the inserted copy would
  // still show its earlier state.
  auto reread = LibraryRepository::find_library_by_id(state.pool, inserted->id);
  if (reread) return std::move(*reread);
  return std::move(*inserted);
}

Result<void> rename_library(const state::AppState& state, std::int64_t library_id, const std::string& name) {
  // The view points into name, which outlives the call. "  Jazz " is stored as "Jazz", while a
  // name of blanks alone is refused.
  const std::string_view trimmed = platform::text::trim(name);
  if (trimmed.empty()) return fail("Nom vide");
  if (auto r = LibraryRepository::update_library_name(state.pool, library_id, trimmed); !r)
    return fail("Failed to rename library: " + r.error().text());
  return {};
}

Result<void> set_default_library(const state::AppState& state, std::int64_t library_id) {
  if (auto r = LibraryRepository::make_default(*state.pool, library_id); !r)
    return fail("Failed to set default library: " + r.error().text());
  return {};
}

Result<std::vector<std::string>> remove_library(const state::AppState& state, std::int64_t library_id) {
  // Looked up now because the row is gone by the time the default is repaired; it stays empty when
  // the lookup fails, and the repair is then skipped.
  std::optional<std::int64_t> profil_id;
  if (auto found = LibraryRepository::find_library_by_id(state.pool, library_id)) profil_id = found->profil_id;

  // Read before the deletion: the cascade takes the file rows with it.
  std::vector<std::string> paths;
  if (auto remote = LibraryFilesRepository::find_remote_paths_by_library(state.pool, library_id))
    paths = std::move(*remote);

  if (auto r = LibraryRepository::delete_library(*state.pool, library_id); !r)
    return fail("Failed to remove library: " + r.error().text());
  (void)service::library::refresh_library_roots(state.pool);

  // Without remote paths no connection is taken. With them, conn lives only in this block, so it's
  // given back before ensure_default asks the pool for one.
  if (!paths.empty()) {
    auto conn = state.pool->acquire();
    if (!conn) return fail(conn.error().text());
    static_cast<void>(ServerRepository::purge_paths(*conn, paths));
  }

  if (profil_id) static_cast<void>(LibraryRepository::ensure_default(state.pool, *profil_id));
  return paths;
}

Result<service::library::artist_link_repair::ArtistLinkReport> repair_artist_links(
    const state::AppState& state, std::optional<std::int64_t> library_id) {
  return service::library::artist_link_repair::repair(*state.pool, library_id);
}

}  // namespace kal::commands::library
