/*
 * Routes starts and stops either to the network renderer session or to the local engine, asking
 * session::is_active at each call. Local work looks up the player, then holds engine_mutex from
 * the state test to the end of the action. Start failures reach the page as events, after
 * "playback-preparing" is set to false; failed renderer stops are at most logged.
 */
#include "commands/playback/playback.hpp"

#include <memory>

#include "commands/playback/playback_hooks.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/live/live.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"

namespace kal::commands::playback {

namespace {

using core::audio_player::AUDIO_PLAYER;

// Guards installed_body. play_local takes it while holding engine_mutex, so engine_mutex must not
// be taken under it.
std::mutex body_mutex;
core::audio_player::PlayThreadBody installed_body;

core::audio_player::PlayThreadBody play_thread() {
  std::lock_guard lock(body_mutex);
  // Built on the first start that finds no body, then kept, so later starts share the same
  // services until install_play_thread replaces it.
  if (!installed_body)
    installed_body =
        core::audio_player::make_play_thread(std::make_shared<core::audio_player::PlaybackServices>());
  return installed_body;
}

void play_local(helper::event::Emitter emit, const std::string& path, Start start,
                const std::function<bool()>& wanted) {
  const auto player = AUDIO_PLAYER.get();
  if (!player) {
    log::error("⚠️ AudioPlayer non initialisé !");
    helper::event::send_event(emit, "playback-preparing", "false");
    core::audio_player::send_playback_error(emit, "AudioPlayer non initialisé");
    return;
  }
  // Held from the playing test through play_file, so no other command under this lock can start or
  // stop the engine in between.
  std::lock_guard lock(engine_mutex());
  // Toggle with nothing playing falls through and starts `path`; `wanted` is not asked in this
  // mode.
  if (start == Start::toggle) {
    if (player->playing()) {
      player->toggle_pause();
      return;
    }
  } else {
    // Asked only once the lock is held: a newer request may have arrived while this one waited.
    // Calling player->stop directly below matters too, as stop_local would lock the same
    // non-recursive mutex again.
    if (wanted && !wanted()) return;
    if (player->playing()) player->stop();
  }
  if (auto started = player->play_file(path, emit, play_thread()); !started) {
    helper::event::send_event(emit, "playback-preparing", "false");
    core::audio_player::send_playback_error(emit, started.error());
  }
}

void play_on_renderer(helper::event::Emitter emit, const std::string& path) {
  // Silences the local engine first, and releases its lock before the session is called.
  stop_local();
  auto started = session::play(emit, path);
  if (started) {
    session::prepare_next();
    return;
  }
  helper::event::send_event(emit, "playback-preparing", "false");
  log::error("📡 Lecture réseau impossible : {}", started.error());
  // The error text is sent as a JSON string; if it cannot be dumped, only the log has it.
  auto payload = platform::json::dump(platform::json::Json(started.error()));
  if (payload) helper::event::send_event(emit, "network-player-error", std::move(*payload));
}

}  // namespace

std::mutex& engine_mutex() {
  // Never destroyed, so a thread still running at exit can lock it even after static destructors
  // have run.
  static std::mutex* mutex = new std::mutex;  // lives until the process ends
  return *mutex;
}

void install_play_thread(core::audio_player::PlayThreadBody body) {
  std::lock_guard lock(body_mutex);
  installed_body = std::move(body);
}

void play(helper::event::Emitter emit, const std::string& path, Start start, const std::function<bool()>& wanted) {
  // Starting the live pseudo-URL must not stop the very stream it is about to play.
  if (path != core::audio_player::live_marker) core::live::stop();
  if (session::is_active()) {
    play_on_renderer(std::move(emit), path);
    return;
  }
  play_local(std::move(emit), path, start, wanted);
}

void stop() {
  core::live::stop();
  if (session::is_active()) {
    if (auto stopped = session::stop(); !stopped) log::debug("📡 Arrêt réseau : {}", stopped.error());
    return;
  }
  const auto player = AUDIO_PLAYER.get();
  if (!player) return;
  std::lock_guard lock(engine_mutex());
  player->stop();
}

void stop_all() {
  // Unlike stop, this acts on both outputs: the local engine is stopped even while a renderer is
  // selected.
  stop_local();
  if (session::is_active()) (void)session::stop();
}

void stop_local() {
  const auto player = AUDIO_PLAYER.get();
  if (!player) return;
  std::lock_guard lock(engine_mutex());
  if (player->playing()) player->stop();
}

void stop_play() { stop(); }

}  // namespace kal::commands::playback
