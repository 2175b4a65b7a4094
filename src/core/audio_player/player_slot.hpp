#pragma once
// The process-wide slot of the one AudioPlayer: start-up installs it, the
// playback commands reach it through here. The slot's mutex guards only the
// pointer, so a command that waits in stop() does not hold up the others.
#include <memory>
#include <mutex>

#include "core/audio_player/audio_player.hpp"

namespace kal::core::audio_player {

class PlayerSlot {
 public:
  // Puts `player` in the slot (replacing any former one).
  void install(std::shared_ptr<AudioPlayer> player);
  // The installed player; null before start-up installed one.
  std::shared_ptr<AudioPlayer> get() const;
  // Empties the slot and returns what it held.
  std::shared_ptr<AudioPlayer> take();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AudioPlayer> player_;
};

extern PlayerSlot AUDIO_PLAYER;

}  // namespace kal::core::audio_player
