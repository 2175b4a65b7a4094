/*
 * Stores each switch in a process-wide atomic flag, then logs the new state.
 */
#include "commands/audio/preference_command.hpp"

#include "core/audio_output/preference.hpp"
#include "platform/log/log.hpp"

namespace kal::commands::audio {

namespace preference = core::audio_output::preference;

namespace {
const char* on_off(bool enabled) { return enabled ? "ON" : "OFF"; }
}  // namespace

void set_wasapi_exclusive_preference(bool enabled) {
  // Relaxed order is enough for a flag that stands alone: no other data is published along with
  // it.
  preference::WASAPI_EXCLUSIVE.store(enabled, std::memory_order_relaxed);
  log::info("🎚️  Sortie exclusive (bit-perfect) : {}", on_off(enabled));
}

void set_dop_preference(bool enabled) {
  preference::DSD_DOP.store(enabled, std::memory_order_relaxed);
  log::info("🎚️  DSD natif (DoP) preference : {}", on_off(enabled));
}

}  // namespace kal::commands::audio
