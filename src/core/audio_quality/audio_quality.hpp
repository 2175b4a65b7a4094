#pragma once
// The user's audio quality setting, the profile the engine uses, and the
// process-wide resolved profile.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/system_detect/system_detect.hpp"

namespace kal::core::audio_quality {

// What the user chose; stored as its text form under "audio_quality_profile".
enum class AudioQualitySetting : std::uint8_t { Auto = 0, High = 1, Medium = 2, Low = 3, Minimal = 4 };

// What the engine uses.
enum class AudioQualityProfile : std::uint8_t { High = 0, Medium = 1, Low = 2, Minimal = 3 };

// Lower-case text forms ("auto", "high", ...): the stored and answered form.
std::string_view text_form(AudioQualitySetting setting);
std::string_view text_form(AudioQualityProfile profile);
// Names for log lines ("Auto", "High", ...).
std::string_view debug_name(AudioQualitySetting setting);
std::string_view debug_name(AudioQualityProfile profile);

// Nothing or an empty text: Auto. Otherwise the text with ASCII letters
// lower-cased, compared whole with the four level names; anything else is
// Auto. Never fails.
AudioQualitySetting parse_or_auto(std::optional<std::string_view> text);

// The fixed levels map to their profile. Auto: Minimal inside any virtual
// machine or container (the probe runs afresh each time), else Medium under 4
// usable processors and High from 4. Blocking (a child process, file reads):
// never on an audio thread. Never fails.
AudioQualityProfile resolve(AudioQualitySetting setting,
                            const system_detect::Host& host = system_detect::real_host());

// The resolved profile's number; starts at High. Relaxed loads and stores.
extern std::atomic<std::uint8_t> RESOLVED_PROFILE;

// A stored number as a profile: anything above 3 is Minimal.
AudioQualityProfile profile_from_number(std::uint8_t number);
// RESOLVED_PROFILE read as a profile.
AudioQualityProfile resolved_profile();
void set_resolved_profile(AudioQualityProfile profile);

}  // namespace kal::core::audio_quality
