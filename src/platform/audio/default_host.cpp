#include "platform/audio/alsa_host.hpp"
#include "platform/audio/host.hpp"

namespace kal::platform::audio {

std::unique_ptr<Host> default_host() {
  // A sound-server host that answers comes first, once there is one.
  return make_alsa_host();
}

}  // namespace kal::platform::audio
