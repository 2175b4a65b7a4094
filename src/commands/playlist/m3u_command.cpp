/*
 * Imports M3U files as playlists and writes a playlist out as an M3U file. The work is done by
 * m3u_service; the functions here loop over the files, check the chosen destination and shape the
 * results.
 */
#include "commands/playlist/m3u_command.hpp"

#include <fmt/format.h>

#include "platform/shell/save_choices.hpp"

namespace kal::commands::playlist {

namespace m3u = service::playlist::m3u_service;

Result<std::vector<m3u::M3uImport>> playlist_import_m3u(const state::AppState& state, std::int64_t profil_id,
                                                        const std::vector<std::string>& paths) {
  std::vector<m3u::M3uImport> results;
  results.reserve(paths.size());
  for (const std::string& path : paths) {
    auto imported = m3u::import(*state.pool, profil_id, path);
    // The results gathered so far are not returned with the error. As each file makes a new
    // playlist, passing the whole list again would import the earlier files a second time.
    if (!imported) return fail(std::move(imported.error()));
    results.push_back(std::move(*imported));
  }
  return results;
}

Result<std::pair<std::uint64_t, std::uint64_t>> playlist_export_m3u(const state::AppState& state,
                                                                    std::int64_t playlist_id,
                                                                    const std::string& dest) {
  // The page names the file, so only a place the user picked is written.
  if (!platform::shell::take_save_choice(dest))
    return fail(fmt::format("{} : destination non choisie dans la fenêtre d'enregistrement", dest));
  auto exported = m3u::export_playlist(*state.pool, playlist_id, dest);
  if (!exported) return fail(std::move(exported.error()));
  // Both counts have the same type, so nothing but this order tells written from skipped.
  return std::pair(exported->written, exported->skipped);
}

}  // namespace kal::commands::playlist
