#pragma once
// Turning a stored device name back into a device of the audio output
// library. Blocking (the host enumerates); any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/audio/host.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_output::device_lookup {

// The device's label (its description's name) and extended name ("label
// (manufacturer)", or the label again without manufacturer); none when the
// library cannot describe it.
std::optional<std::pair<std::string, std::string>> names(const platform::audio::OutputDevice& device);

// How a device is shown and stored: "name (manufacturer)", else "name
// (driver)", else the name alone.
std::string label(const platform::audio::DeviceDescription& description);

// The first output device of `host` whose label, extended name or shown
// label (label() above) is `wanted` exactly; failing that, when `wanted` holds ", ", the first whose lower-case
// label contains the lower-case trimmed text before it. None when nothing
// matches or the host cannot list its devices.
std::optional<platform::audio::OutputDevice> find(platform::audio::Host& host, const std::string& wanted);

// The card behind `name` while the program holds it for exclusive playback.
// Nothing holds cards yet: always none.
std::optional<std::uint32_t> held_card(const std::string& name);

// The device to open for a playback: the one carrying `name`, else the
// system's output (logging why, the "absent" warning once per name in a
// row); "Pas de périphérique audio" when the system has no output.
Result<platform::audio::OutputDevice> choose(platform::audio::Host& host, const std::optional<std::string>& name);

// The device found again once its card went back from exclusive use to the
// sound server. Nothing holds cards yet: always none.
std::optional<platform::audio::OutputDevice> reclaim_if_held(const std::string& name);

}  // namespace kal::core::audio_output::device_lookup
