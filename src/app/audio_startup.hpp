#pragma once
// The audio player made at start with the per-user volume and output device,
// installed in AUDIO_PLAYER with its play thread, the playback commands'
// download cancel hook, then the saved audio settings applied. Blocking
// (config file and database reads); on the main thread before the shell.
#include <memory>

#include "commands/playback/playback_hooks.hpp"
#include "core/audio_player/playback_services.hpp"
#include "platform/db/pool.hpp"

namespace kal::app {

void install_audio_player(platform::db::Pool& pool);

// The playback commands' renderer hooks: the network-player session, and
// the copies of remote tracks it plays from.
void install_renderer_session(commands::playback::PlaybackHooks& hooks);

// The play thread's neighbours in the program: the outputs on the system's
// sound server or ALSA, the running downloads and their growing files; the
// others stay inert until they exist.
std::shared_ptr<core::audio_player::PlaybackServices> program_playback_services();

}  // namespace kal::app
