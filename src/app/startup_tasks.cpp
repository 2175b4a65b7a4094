#include "app/startup_tasks.hpp"

#include "platform/runtime/runtime.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::app {
namespace {

using repository::settings::SettingsRepository;

std::mutex hooks_mutex;
std::shared_ptr<const StartupHooks> installed = std::make_shared<const StartupHooks>();

// A switch is on only for the exact text "true"; a failed read is off.
bool switched_on(const state::AppState& state, std::string_view key) {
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

namespace amp_remote_command {

std::atomic<bool> ENABLED{false};

void init(state::AppState state) {
  {
    std::lock_guard lock(amp_remote::session::ON_MOVED.mutex);
    if (!amp_remote::session::ON_MOVED.callback) {
      amp_remote::session::ON_MOVED.callback = [pool = state.pool](std::string amplifier_json) {
        platform::runtime::spawn_blocking([pool, json = std::move(amplifier_json)] {
          (void)SettingsRepository::set(pool, "amp_remote_device", json);
        });
      };
    }
  }
  const bool on = switched_on(state, "amp_remote");
  ENABLED.store(on);
  if (on) startup_hooks()->amp_remote_restore(std::move(state));
}

}  // namespace amp_remote_command

namespace amp_remote::session {

OnMovedSlot ON_MOVED;

void moved(std::string amplifier_json) {
  OnMoved callback;
  {
    std::lock_guard lock(ON_MOVED.mutex);
    callback = ON_MOVED.callback;
  }
  if (callback) callback(std::move(amplifier_json));
}

}  // namespace amp_remote::session

namespace radio_service {
std::atomic<bool> ENABLED{false};
}  // namespace radio_service

namespace radio_command {

void init(state::AppState state) {
  radio_service::ENABLED.store(switched_on(state, "radios"));
}

}  // namespace radio_command

void start_startup_tasks(platform::shell::App& app, const state::AppState& state, const Spawn& given) {
  const Spawn spawn =
      given ? given
            : Spawn([](std::function<void()> body) { platform::runtime::spawn_blocking(std::move(body)); });
  const auto hooks = startup_hooks();
  spawn([hooks, s = state] { hooks->dlna_auto_start(s); });
  hooks->airplay_app(app);
  spawn([hooks, s = state] { hooks->network_player_restore(s); });
  hooks->amp_remote_app(app);
  spawn([s = state] { amp_remote_command::init(s); });
  spawn([hooks, &app, s = state] { hooks->podcast_start(app, s); });
  spawn([hooks, s = state] { hooks->scrobble_flush(s); });
  spawn([hooks, s = state] { hooks->artist_split_reload(s); });
  spawn([hooks, pool = state.pool] { hooks->album_regroup(pool); });
  spawn([s = state] { radio_command::init(s); });
}

}  // namespace kal::app
