/*
 * Translates the user's quality setting to and from text, resolves it to a concrete profile for
 * the host, and shares that profile between threads as a number. An explicit setting maps straight
 * to its profile; only Auto looks at the machine. Resolving does not publish anything: the result
 * becomes visible through resolved_profile once set_resolved_profile is called.
 */
#include "core/audio_quality/audio_quality.hpp"

#include <string>

namespace kal::core::audio_quality {

std::atomic<std::uint8_t> RESOLVED_PROFILE{0};

std::string_view text_form(AudioQualitySetting setting) {
  switch (setting) {
    case AudioQualitySetting::Auto:
      return "auto";
    case AudioQualitySetting::High:
      return "high";
    case AudioQualitySetting::Medium:
      return "medium";
    case AudioQualitySetting::Low:
      return "low";
    case AudioQualitySetting::Minimal:
      return "minimal";
  }
  // Reached only by a value outside the enumerators; the answer matches the fallback of
  // parse_or_auto.
  return "auto";
}

std::string_view text_form(AudioQualityProfile profile) {
  switch (profile) {
    case AudioQualityProfile::High:
      return "high";
    case AudioQualityProfile::Medium:
      return "medium";
    case AudioQualityProfile::Low:
      return "low";
    case AudioQualityProfile::Minimal:
      return "minimal";
  }
  // The same fallback as in profile_from_number.
  return "minimal";
}

std::string_view debug_name(AudioQualitySetting setting) {
  switch (setting) {
    case AudioQualitySetting::Auto:
      return "Auto";
    case AudioQualitySetting::High:
      return "High";
    case AudioQualitySetting::Medium:
      return "Medium";
    case AudioQualitySetting::Low:
      return "Low";
    case AudioQualitySetting::Minimal:
      return "Minimal";
  }
  return "Auto";
}

std::string_view debug_name(AudioQualityProfile profile) {
  switch (profile) {
    case AudioQualityProfile::High:
      return "High";
    case AudioQualityProfile::Medium:
      return "Medium";
    case AudioQualityProfile::Low:
      return "Low";
    case AudioQualityProfile::Minimal:
      return "Minimal";
  }
  return "Minimal";
}

AudioQualitySetting parse_or_auto(std::optional<std::string_view> text) {
  if (!text || text->empty()) return AudioQualitySetting::Auto;
  std::string lower(*text);
  // Folds ASCII letters only and trims nothing: "HIGH" is High, while " high" falls through to
  // Auto.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "high") return AudioQualitySetting::High;
  if (lower == "medium") return AudioQualitySetting::Medium;
  if (lower == "low") return AudioQualitySetting::Low;
  if (lower == "minimal") return AudioQualitySetting::Minimal;
  return AudioQualitySetting::Auto;
}

AudioQualityProfile resolve(AudioQualitySetting setting, const system_detect::Host& host) {
  switch (setting) {
    case AudioQualitySetting::High:
      return AudioQualityProfile::High;
    case AudioQualitySetting::Medium:
      return AudioQualityProfile::Medium;
    case AudioQualitySetting::Low:
      return AudioQualityProfile::Low;
    case AudioQualitySetting::Minimal:
      return AudioQualityProfile::Minimal;
    case AudioQualitySetting::Auto:
      break;
  }
  // Virtualisation is tested before the processor count, so a virtual machine with 16 processors
  // still gets Minimal.
  if (system_detect::detect_linux_virt(host)) return AudioQualityProfile::Minimal;
  // Three usable processors give Medium, four give High.
  return system_detect::usable_cpus(host) < 4 ? AudioQualityProfile::Medium : AudioQualityProfile::High;
}

AudioQualityProfile profile_from_number(std::uint8_t number) {
  // The range check comes before the cast, so a number such as 7 becomes Minimal instead of a
  // profile no switch handles.
  return number > 3 ? AudioQualityProfile::Minimal : static_cast<AudioQualityProfile>(number);
}

AudioQualityProfile resolved_profile() {
  return profile_from_number(RESOLVED_PROFILE.load(std::memory_order_relaxed));
}

void set_resolved_profile(AudioQualityProfile profile) {
  // Relaxed order is enough because the number stands alone and announces no other data.
  RESOLVED_PROFILE.store(static_cast<std::uint8_t>(profile), std::memory_order_relaxed);
}

}  // namespace kal::core::audio_quality
