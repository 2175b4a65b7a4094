/*
 * The source waits in pending_ until start() moves it to the sender; the id that comes back is
 * what the destructor detaches.
 */
#include "core/audio_output/airplay_output.hpp"

namespace kal::core::audio_output {

AirplayOutput::AirplayOutput(sender::Receiver receiver, sender::AirplaySource pending)
    : receiver_(std::move(receiver)) {
  pending_.emplace(std::move(pending));
}

AirplayOutput::~AirplayOutput() {
  if (attached_id_) sender::detach(*attached_id_);
}

std::expected<void, AudioOutputError> AirplayOutput::start() {
  if (!pending_) return {};
  sender::AirplaySource source = std::move(*pending_);
  // A moved-from optional still holds a value, so this reset makes a second start() return early.
  pending_.reset();
  auto id = sender::attach(receiver_, std::move(source));
  if (!id) return std::unexpected(AudioOutputError(AudioOutputError::Kind::StartFailed, id.error()));
  attached_id_ = *id;
  return {};
}

}  // namespace kal::core::audio_output
