#pragma once
// Bodies of get_volume, set_volume, mute, get_devices and set_device. The
// volume follows the output that plays (the renderer session when one is
// selected, else the local player); the local volume and the chosen device
// are kept in the per-user file for the next start. Blocking.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/host.hpp"
#include "platform/result.hpp"

namespace kal::commands::playback {

// The renderer's volume, else the player's, else the saved one (50 without
// a file, 80 when the file cannot be opened). Never fails.
Result<std::uint8_t> get_volume();
// Values above 100 are 100. Never fails.
Result<void> set_volume(std::uint8_t volume);
Result<void> mute();

// The labels of the default host's output devices, in its order, each once;
// ALSA's plugin and routing devices left out. Error: "Failed to get output
// devices: " + the library's text.
Result<std::vector<std::string>> get_devices();
Result<std::vector<std::string>> get_devices(platform::audio::Host& host);

// The device for the next local playbacks (none: the system default). Never fails.
Result<void> set_device(const std::optional<std::string>& device_name);

}  // namespace kal::commands::playback
