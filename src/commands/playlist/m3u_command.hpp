#pragma once
// M3U import and export of playlists.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "service/playlist/m3u_service.hpp"
#include "state/app_state.hpp"

namespace kal::commands::playlist {

// One new playlist per file, in order; the first failing file ends the call
// (the playlists of the files before it stay).
Result<std::vector<service::playlist::m3u_service::M3uImport>> playlist_import_m3u(
    const state::AppState& state, std::int64_t profil_id, const std::vector<std::string>& paths);

// [written, skipped]. `dest` must be a path the user just chose in the save
// dialog; any other fails with "{} : destination non choisie dans la fenêtre
// d'enregistrement".
Result<std::pair<std::uint64_t, std::uint64_t>> playlist_export_m3u(const state::AppState& state,
                                                                    std::int64_t playlist_id,
                                                                    const std::string& dest);

}  // namespace kal::commands::playlist
