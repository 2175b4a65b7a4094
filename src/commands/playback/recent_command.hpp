#pragma once
// Bodies of the recently played files commands. Blocking (one statement on
// the pool each). Files of podcast episodes never enter the history: their
// position goes to the podcast library.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mapper/recent/recent_file_list_view.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::playback {

// Error: "Failed to insert recent file : " + database error.
Result<void> insert_recent_file(const state::AppState& state, std::int64_t profil_id, const std::string& path);
// Error: "Position d'écoute : " + database error (never for an episode).
Result<void> save_playback_position(const state::AppState& state, std::int64_t profil_id, const std::string& path,
                                    double position, std::optional<double> duration);
// Error: "Failed to get recent files : " + database error.
Result<std::vector<mapper::recent::RecentFileListView>> get_recent_files(const state::AppState& state,
                                                                         std::int64_t profil_id,
                                                                         std::optional<std::int64_t> source_id);
// Error: "Failed to remove recent file : " + database error.
Result<void> remove_recent_file(const state::AppState& state, std::int64_t profil_id, const std::string& path);
// Error: "Failed to clear recent files : " + database error.
Result<void> clear_recent_files(const state::AppState& state, std::int64_t profil_id,
                                std::optional<std::int64_t> source_id);

}  // namespace kal::commands::playback
