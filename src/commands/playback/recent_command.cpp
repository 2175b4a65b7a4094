/*
 * Keeps a profile's history of played files and the position reached in each. Inserting and saving
 * a position first test for a podcast episode and branch away from recent_files when the path is
 * one; listing, removing and clearing go straight to the repository. The functions share no state
 * beyond the pool, and each puts its own prefix before a database error.
 */
#include "commands/playback/recent_command.hpp"

#include "core/podcast/download.hpp"
#include "core/remote/remote.hpp"
#include "platform/db/query.hpp"
#include "repository/recent/recent_file_repository.hpp"
#include "service/podcast/podcast_service.hpp"

namespace kal::commands::playback {

using repository::recent::RecentFileRepository;

Result<void> insert_recent_file(const state::AppState& state, std::int64_t profil_id, const std::string& path) {
  // Skipping an episode counts as success, so the caller cannot tell it from a stored row.
  if (core::podcast::download::is_episode_path(path)) return {};
  if (auto r = RecentFileRepository::insert_recent_file(*state.pool, profil_id, path, core::remote::source_of(path));
      !r)
    return fail("Failed to insert recent file : " + r.error().text());
  return {};
}

Result<void> save_playback_position(const state::AppState& state, std::int64_t profil_id, const std::string& path,
                                    double position, std::optional<double> duration) {
  if (core::podcast::download::is_episode_path(path)) {
    // `duration` is used on this branch alone; the history update below stores just the position.
    service::podcast::save_position(*state.pool, path, position, duration);
    return {};
  }
  // The binds follow the order of the question marks. An UPDATE that matches no row is no error,
  // so the position of a path without a history row is dropped and the call still succeeds:
  // insert_recent_file has to come first.
  auto r = platform::db::Query("UPDATE recent_files SET last_position = ? WHERE profil_id = ? AND path = ?")
               .bind(position)
               .bind(profil_id)
               .bind(path)
               .run(*state.pool);
  if (!r) return fail("Position d'écoute : " + r.error().text());
  return {};
}

Result<std::vector<mapper::recent::RecentFileListView>> get_recent_files(const state::AppState& state,
                                                                         std::int64_t profil_id,
                                                                         std::optional<std::int64_t> source_id) {
  // `source_id` goes to the repository as received, none included.
  auto rows = RecentFileRepository::get_recent_files(*state.pool, profil_id, source_id);
  if (!rows) return fail("Failed to get recent files : " + rows.error().text());
  return std::move(*rows);
}

Result<void> remove_recent_file(const state::AppState& state, std::int64_t profil_id, const std::string& path) {
  if (auto r = RecentFileRepository::remove_recent_file(*state.pool, profil_id, path); !r)
    return fail("Failed to remove recent file : " + r.error().text());
  return {};
}

Result<void> clear_recent_files(const state::AppState& state, std::int64_t profil_id,
                                std::optional<std::int64_t> source_id) {
  if (auto r = RecentFileRepository::clear_recent_files(*state.pool, profil_id, source_id); !r)
    return fail("Failed to clear recent files : " + r.error().text());
  return {};
}

}  // namespace kal::commands::playback
