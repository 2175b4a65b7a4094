/*
 * Stores the audio preferences, applies them to the engine and hands on the next track. A setter
 * parses its input, writes the settings rows and only then changes the engine's shared state, so a
 * failed write leaves the engine as it was. The getters work from the rows and leave the engine
 * alone. A next track goes either to the active playback session or to the local preload, not to
 * both.
 */
#include "commands/audio/audio_command.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "commands/audio/audio_settings.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::commands::audio {

namespace rg = core::audio_player::replay_gain;
namespace quality = core::audio_quality;
namespace preload = core::audio_player::preload;
using repository::settings::SettingsRepository;

namespace {

constexpr std::string_view log_target = "kalvestra::commands::audio";

std::string save_error(std::string_view key, const platform::db::DbError& error) {
  return fmt::format("save {}: {}", key, error.text());
}

// The shortest text that reads back as the same 32-bit float.
std::string float_text(float value) {
  // The longest shortest form of a float has about 15 characters, as in "-1.17549435e-38", so the
  // buffer cannot run out and the error code is not looked at.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Stores both keys or neither.
Result<void> store_replay_gain(platform::db::Pool& pool, std::string_view mode, const std::string& preamp) {
  auto tx = platform::db::Transaction::begin_write(pool);
  if (!tx) return fail(save_error("replay_gain_mode", tx.error()));
  if (auto r = SettingsRepository::set(*tx, "replay_gain_mode", mode); !r)
    return fail(save_error("replay_gain_mode", r.error()));
  if (auto r = SettingsRepository::set(*tx, "replay_gain_preamp", preamp); !r)
    return fail(save_error("replay_gain_preamp", r.error()));
  // Neither begin nor commit belongs to one key: a failed begin is reported under the first key, a
  // failed commit under the last.
  if (auto r = tx->commit(); !r) return fail(save_error("replay_gain_preamp", r.error()));
  return {};
}

AudioQualityStatus status_of(quality::AudioQualitySetting setting, quality::AudioQualityProfile profile,
                             const Host& host) {
  return AudioQualityStatus{std::string(quality::text_form(setting)), std::string(quality::text_form(profile)),
                            core::system_detect::detect_linux_virt(host),
                            core::system_detect::usable_cpus(host)};
}

// Control characters as "\n", "\r" or "\xNN", so a message stays one line.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test below
    // 0x20; as unsigned, the two bytes of "é" go through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      // A tab becomes "\x09" and DEL "\x7f"; the width of two keeps the leading zero.
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ReplayGainSettings& s) {
  json = nlohmann::ordered_json::object();
  json["mode"] = s.mode;
  json["preamp_db"] = s.preamp_db;
}

void to_json(nlohmann::ordered_json& json, const AudioQualityStatus& s) {
  json = nlohmann::ordered_json::object();
  json["setting"] = s.setting;
  json["resolved"] = s.resolved;
  json["virt_kind"] = s.virt_kind;
  json["cpu_cores"] = s.cpu_cores;
}

Result<ReplayGainSettings> set_replay_gain_settings(const state::AppState& state, const std::string& mode_text,
                                                    float preamp_db) {
  const rg::ReplayGainMode mode = rg::parse_or_off(mode_text);
  // The finite test is needed first: std::clamp hands NaN back unchanged and would turn an
  // infinity into 15 or -15. So 20 gives 15, -40 gives -15, and NaN gives 0.
  const float preamp = std::isfinite(preamp_db) ? std::clamp(preamp_db, -15.0f, 15.0f) : 0.0f;
  if (auto stored = store_replay_gain(*state.pool, rg::stored_name(mode), float_text(preamp)); !stored)
    return fail(std::move(stored.error()));

  // Mode and pre-amplification go in before apply_track, which is given only the current track's
  // info.
  rg::set_mode(mode);
  rg::set_preamp_db(preamp);
  // Heard at once on the playing track.
  rg::apply_track(rg::CURRENT_INFO.load());
  log::info("🔊 Replay Gain updated : mode={}, préampli={} dB", rg::mode_name(mode), fmt::format("{:+.1f}", preamp));
  // Answers the parsed mode and the limited value, which may differ from what was received.
  return ReplayGainSettings{std::string(rg::stored_name(mode)), preamp};
}

ReplayGainSettings get_replay_gain_settings(const state::AppState& state) {
  const SavedReplayGain saved = read_replay_gain(*state.pool);
  return ReplayGainSettings{std::string(rg::stored_name(saved.mode)), saved.preamp_db};
}

Result<AudioQualityStatus> set_audio_quality_setting(const state::AppState& state, const std::string& value,
                                                     const Host& host) {
  const quality::AudioQualitySetting setting = quality::parse_or_auto(value);
  // The setting is stored, not the profile it resolves to, so "auto" is resolved again for the
  // machine at hand.
  if (auto r = SettingsRepository::set(*state.pool, "audio_quality_profile", quality::text_form(setting)); !r)
    return fail(save_error("audio_quality_profile", r.error()));
  const quality::AudioQualityProfile profile = quality::resolve(setting, host);
  quality::set_resolved_profile(profile);
  log::info("🎚  Audio quality updated : setting={}, resolved={}", quality::debug_name(setting), quality::debug_name(profile));
  return status_of(setting, profile, host);
}

Result<AudioQualityStatus> get_audio_quality_status(const state::AppState& state, const Host& host) {
  auto stored = SettingsRepository::get(*state.pool, "audio_quality_profile");
  if (!stored) return fail(fmt::format("read audio_quality_profile: {}", stored.error().text()));
  const auto& text = *stored;
  // The view points into stored, which outlives this call; an absent row goes in as nullopt.
  const quality::AudioQualitySetting setting =
      quality::parse_or_auto(text ? std::optional<std::string_view>(*text) : std::nullopt);
  // Resolved afresh from the host, not read back from the engine's current profile.
  return status_of(setting, quality::resolve(setting, host), host);
}

void set_next_track(const state::AppState& state, std::optional<std::string> path) {
  if (path) {
    const auto mode = playback::session::is_active() ? playback::WaitMode::whole : playback::WaitMode::none;
    // A failed preparation is only logged; the path is still announced below.
    if (auto prepared = playback::track_service::prepare(*path, *state.pool, mode); !prepared)
      log::warn("☁️  Morceau suivant indisponible : {}", prepared.error());
  }
  // Asked again, not kept from above: prepare may have waited long, and a session may have begun
  // or ended meanwhile.
  if (playback::session::is_active()) {
    // The command returns without waiting for the session. The task owns the path, and the lambda
    // is mutable so that it can move it on.
    platform::runtime::spawn_blocking([path = std::move(path)]() mutable {
      playback::session::set_next(std::move(path));
    });
    return;
  }
  preload::announce_next(std::move(path));
}

void log_player_event(const std::string& message) {
  // Tested first, so that escaping and formatting are skipped when warnings are off.
  if (!log::enabled(log::Level::Warn)) return;
  log::record(log::Level::Warn, log_target, fmt::format("🎛  Interface : {}", escape_controls(message)));
}

}  // namespace kal::commands::audio
