/*
 * Turns stored setting texts into typed values and hands them to the process-wide setters for
 * quality, replay gain and gapless playback. A single reader folds a failed read into an absent
 * one, and the parsers behind it supply defaults. Reading the replay-gain pair is separate from
 * applying it, so it can be fetched without touching the engine.
 */
#include "commands/audio/audio_settings.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <string>

#include "core/audio_player/preload.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "platform/log/log.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::commands::audio {

namespace quality = core::audio_quality;
namespace rg = core::audio_player::replay_gain;
using repository::settings::SettingsRepository;

namespace {

std::optional<std::string> setting(platform::db::Pool& pool, std::string_view key) {
  auto value = SettingsRepository::get(pool, key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

float parse_preamp_db(std::optional<std::string_view> text) noexcept {
  if (!text || text->empty()) return 0.0f;
  std::string_view digits = *text;
  // from_chars takes a minus sign but no plus sign.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    // With the plus gone, from_chars would accept what is left of "+-3" as -3.0, so a second sign
    // ends here, as does a lone "+".
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return 0.0f;
  }
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses partial reads: "3,5" parses as 3 and stops at the comma, which gives
  // 0.0. from_chars also accepts "inf" and "nan", hence isfinite.
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return 0.0f;
  return value;
}

SavedReplayGain read_replay_gain(platform::db::Pool& pool) {
  const auto mode = setting(pool, "replay_gain_mode");
  const auto preamp = setting(pool, "replay_gain_preamp");
  SavedReplayGain saved;
  // The view borrows from the named local above, which must stay alive until the parse returns.
  saved.mode = rg::parse_or_off(mode ? std::optional<std::string_view>(*mode) : std::nullopt);
  saved.preamp_db = parse_preamp_db(preamp ? std::optional<std::string_view>(*preamp) : std::nullopt);
  return saved;
}

void init_from_settings(platform::db::Pool& pool, const core::system_detect::Host& host) {
  const auto stored = setting(pool, "audio_quality_profile");
  const auto chosen = quality::parse_or_auto(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
  const auto profile = quality::resolve(chosen, host);
  quality::set_resolved_profile(profile);
  log::info("🎚  Audio quality : setting={}, resolved={}", quality::debug_name(chosen), quality::debug_name(profile));

  const SavedReplayGain saved = read_replay_gain(pool);
  rg::set_mode(saved.mode);
  rg::set_preamp_db(saved.preamp_db);
  log::info("🔊 Replay Gain : mode={}, préampli={:+.1f} dB", rg::mode_name(saved.mode), saved.preamp_db);

  // An absent value compares unequal to "false", so a missing key leaves gapless on; so does
  // "False", since case counts.
  core::audio_player::preload::set_gapless_enabled(setting(pool, "gapless") != std::optional<std::string>("false"));
}

void set_gapless(bool enabled) { core::audio_player::preload::set_gapless_enabled(enabled); }

}  // namespace kal::commands::audio
