/*
 * Checks the new root, then moves the stored paths and refreshes the library roots under one
 * import guard, which is held until the function returns.
 */
#include "commands/library/relocation_command.hpp"

#include <filesystem>
#include <system_error>

#include "helper/task/task_token.hpp"
#include "platform/log/log.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/library_roots.hpp"
#include "service/library/relocate.hpp"

namespace kal::commands::library {

Result<std::uint64_t> relocate_library_root(state::AppState& state, const std::string& old_root,
                                            const std::string& new_root) {
  // Stored paths are absolute: a relative root would make them relative.
  std::error_code ec;
  // With the error code given, is_directory answers false on a failed lookup instead of throwing.
  if (!new_root.starts_with('/') || !std::filesystem::is_directory(new_root, ec))
    return fail(std::string("nouveau_dossier_introuvable"));
  auto guard = service::library::import::try_start();
  if (!guard) return fail(std::string(helper::task::busy_code));
  // The roots are refreshed whether or not the move succeeded, and a failed refresh does not
  // change the answer.
  auto moved = service::library::relocate_prefix(*state.pool, old_root, new_root);
  (void)service::library::refresh_library_roots(*state.pool);
  if (moved) log::info("📁 Bibliothèque déplacée : {} → {} ({} fichiers)", old_root, new_root, *moved);
  return moved;
}

}  // namespace kal::commands::library
