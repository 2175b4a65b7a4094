#pragma once
// The eight start-up tasks that bring the optional services back as the user
// left them, and the application-handle slots filled between them. Each
// subsystem installs its operation here once it exists; until then its
// stand-in does nothing. Tasks run detached on the blocking pool; none
// reports anything to the page.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/db/pool.hpp"
#include "platform/shell/shell.hpp"
#include "state/app_state.hpp"

namespace kal::app {

struct StartupHooks {
  // Task 1: starts the DLNA server when it is switched on.
  std::function<void(state::AppState)> dlna_auto_start = [](state::AppState) {};
  // Task 2: the network-player switches, then the remembered player.
  std::function<void(state::AppState)> network_player_restore = [](state::AppState) {};
  // Task 3 (amp_remote_command::init), once "amp_remote" is "true": hands
  // the remembered amplifier ("amp_remote_device") to the session.
  std::function<void(state::AppState)> amp_remote_restore = [](state::AppState) {};
  // Task 4: the podcast flag, events and background refresh.
  std::function<void(platform::shell::App&, state::AppState)> podcast_start = [](platform::shell::App&,
                                                                                 state::AppState) {};
  // Task 5: every queued play to its scrobbling services.
  std::function<void(state::AppState)> scrobble_flush = [](state::AppState) {};
  // Task 6: the artist-split rules; AppState::open has already loaded them.
  std::function<void(state::AppState)> artist_split_reload = [](state::AppState) {};
  // Task 7: the once-per-installation regroup of remote albums.
  std::function<void(std::shared_ptr<platform::db::Pool>)> album_regroup =
      [](std::shared_ptr<platform::db::Pool>) {};
  // The application-handle slots of the AirPlay sender and the amplifier
  // session (once-only cells: the first value stays).
  std::function<void(platform::shell::App&)> airplay_app = [](platform::shell::App&) {};
  std::function<void(platform::shell::App&)> amp_remote_app = [](platform::shell::App&) {};
};

// Replaces the hooks (start-up, before the loop; tests). Any thread.
void install_startup_hooks(StartupHooks hooks);
std::shared_ptr<const StartupHooks> startup_hooks();

// How a task is started: the blocking pool in the program, inline in tests.
using Spawn = std::function<void(std::function<void()>)>;

// Starts the eight tasks in their order, filling the handle slots between
// tasks 1 and 2 and between 2 and 3. Each task gets its own copy of the
// state. Returns at once. Main thread (the setup hook).
void start_startup_tasks(platform::shell::App& app, const state::AppState& state, const Spawn& spawn = {});

// The amplifier remote's hooks: task 3's restore of the stored amplifier and
// the session's event emitter over the application.
void use_amp_remote(StartupHooks& hooks);

namespace radio_command {
// Task 8: reads "radios" into service::radio::ENABLED.
void init(state::AppState state);
}  // namespace radio_command

}  // namespace kal::app
