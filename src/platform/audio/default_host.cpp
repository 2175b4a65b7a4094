/*
 * Tries the sound server first, with a two-second limit, and turns to ALSA on any failure.
 */
#include "platform/audio/alsa_host.hpp"
#include "platform/audio/host.hpp"
#include "platform/audio/pulse_host.hpp"

namespace kal::platform::audio {

std::unique_ptr<Host> default_host() {
  using namespace std::chrono_literals;
  if (auto pulse = make_pulse_host(2s)) return std::move(*pulse);
  return make_alsa_host();
}

}  // namespace kal::platform::audio
