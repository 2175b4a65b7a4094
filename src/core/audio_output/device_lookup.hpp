#pragma once
// Turning a stored device name back into a device of the audio output
// library. Blocking (the host enumerates); any thread.
#include <cstdint>
#include <functional>
#include <memory>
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

// Where held_card and reclaim_if_held look. Process-wide; tests replace the
// parts before any use.
struct Machine {
  // The ALSA id behind a device name. Empty: dop_alsa::resolve_hw_id.
  std::function<std::optional<std::string>(const std::string&)> resolve_hw_id;
  // The host a reclaimed device is looked for on. Empty: the default host.
  std::function<std::unique_ptr<platform::audio::Host>()> host;
};
Machine& machine();

// The card behind `name` while the program holds it switched off for
// exclusive playback (a hold with a saved profile); none otherwise, also when
// the name resolves to no card. Locks pipewire_profile::HOLDS for one look-up.
std::optional<std::uint32_t> held_card(const std::string& name);

// The device to open for a playback: the one carrying `name`, else the
// system's output (logging why, the "absent" warning once per name in a
// row); "Pas de périphérique audio" when the system has no output.
Result<platform::audio::OutputDevice> choose(platform::audio::Host& host, const std::optional<std::string>& name);

// Before shared playback on `name`: when its card is held but no longer used
// (count 0, its delayed release pending), gives it back to the sound server
// at once and waits for the device to be listed again (the reclaim timings of
// pipewire_profile). None when the card is not held, still used, or the
// device does not come back in time (a warning then). Blocking: the restore's
// tools plus about 3 s.
std::optional<platform::audio::OutputDevice> reclaim_if_held(const std::string& name);

}  // namespace kal::core::audio_output::device_lookup
