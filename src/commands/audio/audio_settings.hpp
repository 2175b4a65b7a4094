#pragma once
// The saved audio settings applied to the engine's process-wide values at
// start, before any command can arrive. Blocking (database reads); any thread.
#include <optional>
#include <string_view>

#include "core/audio_player/replay_gain.hpp"
#include "core/system_detect/system_detect.hpp"
#include "platform/db/pool.hpp"

namespace kal::commands::audio {

struct SavedReplayGain {
  core::audio_player::replay_gain::ReplayGainMode mode = core::audio_player::replay_gain::ReplayGainMode::Off;
  float preamp_db = 0.0f;  // finite, not yet limited
};

// The whole text as a finite 32-bit float in decibels ("-3.5", "+2", "1e1");
// 0.0 for anything else (spaces, a comma, infinity, not a number, absent).
float parse_preamp_db(std::optional<std::string_view> text) noexcept;

// "replay_gain_mode" then "replay_gain_preamp"; an unreadable setting counts
// as missing. Never fails.
SavedReplayGain read_replay_gain(platform::db::Pool& pool);

// The command: switches gapless playback; the setting is not written.
void set_gapless(bool enabled);

// Quality profile (resolved on `host`), replay-gain mode, pre-amplification
// and the gapless switch ("gapless" exactly "false" is off, anything else or
// nothing on) from the settings, each logged; an unreadable setting takes its
// key's default. Never fails.
void init_from_settings(platform::db::Pool& pool,
                        const core::system_detect::Host& host = core::system_detect::real_host());

}  // namespace kal::commands::audio
