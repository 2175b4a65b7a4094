#pragma once
// Turning a stored device name back into a device of the audio output
// library. Blocking (the host enumerates); any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/audio/host.hpp"

namespace kal::core::audio_output::device_lookup {

// The device's label (its description's name) and extended name ("label
// (manufacturer)", or the label again without manufacturer); none when the
// library cannot describe it.
std::optional<std::pair<std::string, std::string>> names(const platform::audio::OutputDevice& device);

// The first output device of `host` whose label or extended name is `wanted`
// exactly; failing that, when `wanted` holds ", ", the first whose lower-case
// label contains the lower-case trimmed text before it. None when nothing
// matches or the host cannot list its devices.
std::optional<platform::audio::OutputDevice> find(platform::audio::Host& host, const std::string& wanted);

// The card behind `name` while the program holds it for exclusive playback.
// Nothing holds cards yet: always none.
std::optional<std::uint32_t> held_card(const std::string& name);

}  // namespace kal::core::audio_output::device_lookup
