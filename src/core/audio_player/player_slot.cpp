/*
 * Each access copies or moves the shared pointer under the mutex, so a caller keeps its player
 * alive after another thread empties the slot.
 */
#include "core/audio_player/player_slot.hpp"

namespace kal::core::audio_player {

PlayerSlot AUDIO_PLAYER;

void PlayerSlot::install(std::shared_ptr<AudioPlayer> player) {
  const std::lock_guard lock(mutex_);
  player_ = std::move(player);
}

std::shared_ptr<AudioPlayer> PlayerSlot::get() const {
  const std::lock_guard lock(mutex_);
  return player_;
}

std::shared_ptr<AudioPlayer> PlayerSlot::take() {
  const std::lock_guard lock(mutex_);
  return std::move(player_);
}

}  // namespace kal::core::audio_player
