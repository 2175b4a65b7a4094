/*
 * Reads and changes the playback volume and lists and selects the local output device. Volume
 * calls try the renderer session first, then the local player, with the saved settings as the last
 * source when reading. Local changes go both to the running player, if there is one, and to the
 * settings file, so they also count when no player exists yet.
 */
#include "commands/playback/volume_command.hpp"

#include <algorithm>

#include "commands/audio/device_command.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "core/audio_output/device_lookup.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/settings_manager/settings_manager.hpp"
#include "platform/log/log.hpp"

namespace kal::commands::playback {

namespace {

using core::audio_player::AUDIO_PLAYER;
using core::settings_manager::Config;
using core::settings_manager::OnLoadError;
using core::settings_manager::SettingsManager;

// The one debug form of an optional name: Some("…") or None.
std::string debug_name(const std::optional<std::string>& name) {
  // Quotes and backslashes are escaped, so a"b is logged as Some("a\"b") and the end of the name
  // stays clear.
  if (!name) return "None";
  std::string out = "Some(\"";
  for (const char c : *name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

}  // namespace

Result<std::uint8_t> get_volume() {
  // An active session may still have no volume to give; the call then falls through to the local
  // sources. The cap at 100 also makes the 32-bit value fit the 8-bit result.
  if (session::is_active())
    if (const auto remote = hooks()->session_volume()) return std::min<std::uint32_t>(*remote, 100);
  if (const auto player = AUDIO_PLAYER.get()) return player->volume();
  const auto config = SettingsManager::load_config();
  if (!config) return std::uint8_t{80};
  return config->volume_initial;
}

Result<void> set_volume(std::uint8_t volume) {
  // Capped once, before the paths split, so the renderer, the player and the file receive the same
  // number: 250 becomes 100 for each.
  const std::uint8_t v = std::min<std::uint8_t>(volume, 100);
  if (session::is_active()) {
    // Returning here keeps the renderer's level out of volume_initial, which belongs to local
    // playback.
    hooks()->session_set_volume(v);
    return {};
  }
  if (const auto player = AUDIO_PLAYER.get()) player->set_volume(v);
  (void)SettingsManager::update_config([v](Config& c) { c.volume_initial = v; }, OnLoadError::keep_file);
  return {};
}

// An ordinary change to 0, saved like any other when no session is active.
Result<void> mute() { return set_volume(0); }

Result<std::vector<std::string>> get_devices(platform::audio::Host& host) {
  auto devices = host.devices();
  if (!devices) return fail("Failed to get output devices: " + devices.error());
  const bool alsa = host.kind() == platform::audio::HostKind::Alsa;
  std::vector<std::string> labels;
  for (const auto& device : *devices) {
    if (!device.supports_output()) continue;
    const auto description = device.description();
    if (!description) continue;
    // Either the name or the driver can mark a virtual device, and the driver may be absent. Other
    // hosts skip the test.
    if (alsa && (audio::is_alsa_virtual_device(description->name) ||
                 (description->driver && audio::is_alsa_virtual_device(*description->driver))))
      continue;
    std::string label = core::audio_output::device_lookup::label(*description);
    // Two devices can share a label; the first one keeps its place. The linear search preserves
    // the host's order, which a sorted set would lose.
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
  }
  return labels;
}

Result<std::vector<std::string>> get_devices() {
  const auto host = platform::audio::default_host();
  return get_devices(*host);
}

Result<void> set_device(const std::optional<std::string>& device_name) {
  // Without a player the choice is only saved, and nothing is logged.
  if (const auto player = AUDIO_PLAYER.get()) {
    player->set_device(device_name);
    log::info("Device sélectionné : {}", debug_name(device_name));
  }
  (void)SettingsManager::update_config([&](Config& c) { c.device_default = device_name; }, OnLoadError::keep_file);
  return {};
}

}  // namespace kal::commands::playback
