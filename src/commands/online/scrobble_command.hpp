#pragma once
// The scrobbling commands. Bodies block (the blocking pool).
#include <cstdint>
#include <string>

#include "state/app_state.hpp"

namespace kal::commands::online::scrobble_command {

// "scrobble_listen": queues the listen for every account of the profile and
// starts a flush; answers null before anything is sent, and never fails.
void scrobble_listen(state::AppState& state, std::int64_t profil_id, std::string path, std::int64_t listened_at);

}  // namespace kal::commands::online::scrobble_command
