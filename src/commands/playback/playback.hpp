#pragma once
// Where every playback ends: the selected network renderer when one is
// chosen (asked at each call), otherwise the local engine in AUDIO_PLAYER.
// The engine lock serialises all local work of the playback commands; it is
// never held together with the renderer session's lock.
#include <functional>
#include <mutex>
#include <string>

#include "core/audio_player/audio_player.hpp"
#include "helper/event/emitter.hpp"

namespace kal::commands::playback {

// The lock taken for the whole of any local engine work.
std::mutex& engine_mutex();

// The play thread body every local start runs (start-up installs the
// program's; until then the body has no output device). Any thread.
void install_play_thread(core::audio_player::PlayThreadBody body);

// How a local start treats a playback under way.
enum class Start {
  toggle,   // pauses or resumes it and ignores the path
  replace,  // stops it and starts the path, if still wanted
};

// Plays `path`: stops the live stream first (unless `path` is the live
// pseudo-URL), then starts on the renderer, or locally. For Start::replace,
// `wanted` is asked again under the engine lock and nothing starts when it
// answers false. Failures go to the log and to `emit`. Blocking.
void play(helper::event::Emitter emit, const std::string& path, Start start = Start::toggle,
          const std::function<bool()>& wanted = {});

// Stops the live stream, then the renderer or the local engine. Blocking.
void stop();
// Stops the local engine, then the renderer (its failures dropped); the
// live stream keeps running. Blocking.
void stop_all();
// Stops the local engine when it plays. Blocking (up to the stop time-out).
void stop_local();

// The command: playback::stop; answers null.
void stop_play();

}  // namespace kal::commands::playback
