#pragma once
// The audio player made at start with the per-user volume and output device,
// installed in AUDIO_PLAYER, then the saved audio settings applied. Blocking
// (config file and database reads); on the main thread before the shell.
#include "platform/db/pool.hpp"

namespace kal::app {

void install_audio_player(platform::db::Pool& pool);

}  // namespace kal::app
