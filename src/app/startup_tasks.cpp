/*
 * Holds the hooks the subsystems install and launches the optional services through them.
 * Installing swaps in a whole new constant set under the mutex; start_startup_tasks takes one
 * snapshot, and the tasks that call hooks share it, so a later install neither changes nor frees
 * what a running task uses. Hooks must therefore be in place before the tasks start.
 */
#include "app/startup_tasks.hpp"

#include "commands/network/amp_remote_command.hpp"
#include "core/amp_remote/session.hpp"
#include "platform/runtime/runtime.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/online/service_roots.hpp"
#include "service/radio/radio_logo.hpp"
#include "service/radio/radio_service.hpp"

namespace kal::app {
namespace {

using repository::settings::SettingsRepository;

std::mutex hooks_mutex;
// Begins as a set of do-nothing hooks, so startup_hooks() has one to return before the first
// install.
std::shared_ptr<const StartupHooks> installed = std::make_shared<const StartupHooks>();

// A switch is on only for the exact text "true"; a failed read is off.
bool switched_on(const state::AppState& state, std::string_view key) {
  // Three tests in order: the read succeeded, the key has a value, the text matches. "True" or "1"
  // is off.
  auto value = SettingsRepository::get(state.pool, key);
  return value && *value && **value == "true";
}

}  // namespace

void install_startup_hooks(StartupHooks hooks) {
  auto next = std::make_shared<const StartupHooks>(std::move(hooks));
  std::lock_guard lock(hooks_mutex);
  installed = std::move(next);
}

std::shared_ptr<const StartupHooks> startup_hooks() {
  std::lock_guard lock(hooks_mutex);
  return installed;
}

void use_amp_remote(StartupHooks& hooks) {
  hooks.amp_remote_restore = [](state::AppState state) { commands::network::amp_remote_command::restore(state.pool); };
  hooks.amp_remote_app = [](platform::shell::App& app) {
    // The emitter keeps a reference, so the application must outlive the session's last event.
    core::amp_remote::session::APP.set(
        [&app](std::string_view name, std::string payload) { app.emit(name, payload); });
  };
}

namespace radio_command {

void init(state::AppState state) {
  service::radio::ENABLED.store(switched_on(state, "radios"));
  auto roots = service::online::read_radio_roots(*state.pool, service::radio::media_host_default);
  core::radio::directory::set_endpoints(std::move(roots.directory));
  service::radio::set_media_host(std::move(roots.media_host));
}

}  // namespace radio_command

void start_startup_tasks(platform::shell::App& app, const state::AppState& state, const Spawn& given) {
  const Spawn spawn =
      given ? given
            : Spawn([](std::function<void()> body) { platform::runtime::spawn_blocking(std::move(body)); });
  const auto hooks = startup_hooks();
  spawn([hooks, s = state] { hooks->dlna_auto_start(s); });
  // Called directly, not through spawn: the slot is filled before task 2 is queued, while task 1
  // may already be running.
  hooks->airplay_app(app);
  spawn([hooks, s = state] { hooks->network_player_restore(s); });
  hooks->amp_remote_app(app);
  spawn([hooks, s = state] { commands::network::amp_remote_command::init(s, hooks->amp_remote_restore); });
  spawn([hooks, &app, s = state] { hooks->podcast_start(app, s); });
  spawn([hooks, s = state] { hooks->scrobble_flush(s); });
  spawn([hooks, s = state] { hooks->artist_split_reload(s); });
  spawn([hooks, pool = state.pool] { hooks->album_regroup(pool); });
  spawn([s = state] { radio_command::init(s); });
}

}  // namespace kal::app
