#pragma once
// The podcast views' listening state and show settings: positions, played
// marks, the history and the continue-listening list, a show's speed, pin
// and automatic download, unsubscribing. None tests the feature switch.
// Every body blocks (the blocking pool); a database error answers its own
// text.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::online::podcast_listen_command {

Result<void> podcast_set_position(const state::AppState& state, std::int64_t episode_id, double position);
Result<void> podcast_set_played(const state::AppState& state, std::int64_t episode_id, bool played);
// Never fails: null for no known episode or a failed read.
Result<std::optional<double>> podcast_resume_position(const state::AppState& state, const std::string& path);
Result<void> podcast_set_all_played(const state::AppState& state, std::int64_t podcast_id);
Result<void> podcast_clear_history(const state::AppState& state, std::int64_t profil_id);
Result<void> podcast_hide_from_listen(const state::AppState& state, std::int64_t podcast_id);
Result<void> podcast_empty_listen(const state::AppState& state, std::int64_t profil_id);

Result<void> podcast_set_speed(const state::AppState& state, const std::string& path, float speed);
Result<void> set_podcast_pinned(const state::AppState& state, std::int64_t podcast_id, bool pinned);
Result<void> set_podcast_auto_download(const state::AppState& state, std::int64_t podcast_id, bool on);
Result<void> podcast_unsubscribe(const state::AppState& state, std::int64_t podcast_id);

}  // namespace kal::commands::online::podcast_listen_command
