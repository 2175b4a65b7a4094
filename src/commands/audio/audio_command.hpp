#pragma once
// The audio settings commands: replay gain and the quality profile (stored,
// applied to the engine, answered), the announced next track, and the
// player's messages for the log. Blocking (settings rows, machine probes, a
// remote track's preparation); errors are "save {key}: …" and "read {key}: …".
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/system_detect/system_detect.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::audio {

struct ReplayGainSettings {
  std::string mode;  // "off", "track" or "album"
  float preamp_db = 0.0f;
};
// {"mode", "preamp_db"}.
void to_json(nlohmann::ordered_json& json, const ReplayGainSettings& settings);

struct AudioQualityStatus {
  std::string setting;   // "auto", "high", "medium", "low" or "minimal"
  std::string resolved;  // "high", "medium", "low" or "minimal"
  std::optional<std::string> virt_kind;
  std::uint64_t cpu_cores = 1;
};
// {"setting", "resolved", "virt_kind", "cpu_cores"}.
void to_json(nlohmann::ordered_json& json, const AudioQualityStatus& status);

using core::system_detect::Host;
using core::system_detect::real_host;

// Stores the parsed mode and the pre-amplification (not finite: 0; limited
// to ±15 dB) in one transaction, then applies both to the playing track.
Result<ReplayGainSettings> set_replay_gain_settings(const state::AppState& state, const std::string& mode,
                                                    float preamp_db);
// As stored; unreadable or absent values give off and 0. Never fails.
ReplayGainSettings get_replay_gain_settings(const state::AppState& state);

// Stores the parsed setting and makes its profile the one new decodes use.
Result<AudioQualityStatus> set_audio_quality_setting(const state::AppState& state, const std::string& value,
                                                     const Host& host);
inline Result<AudioQualityStatus> set_audio_quality_setting(const state::AppState& state,
                                                            const std::string& value) {
  return set_audio_quality_setting(state, value, real_host());
}
// The stored setting and what it resolves to now; changes nothing.
Result<AudioQualityStatus> get_audio_quality_status(const state::AppState& state, const Host& host);
inline Result<AudioQualityStatus> get_audio_quality_status(const state::AppState& state) {
  return get_audio_quality_status(state, real_host());
}

// Prepares a remote next track, then announces the path (none: no next
// track) to the network renderer's session when one is active, else to the
// local preload. Never fails; may wait long for a remote file.
void set_next_track(const state::AppState& state, std::optional<std::string> path);

// One warning line "🎛  Interface : …", control characters escaped.
void log_player_event(const std::string& message);

}  // namespace kal::commands::audio
