/*
 * Puts the amplifier remote behind a switch and keeps the chosen receiver both in the settings and
 * in a live session. init() reads the switch and may restore the stored receiver,
 * amp_remote_select() stores a new choice and selects it, and send, status and cover then work on
 * that one shared session. Where locks nest, device_mutex comes before a session's life mutex, and
 * REMOTE.mutex before the status mutex.
 */
#include "commands/network/amp_remote_command.hpp"

#include <mutex>

#include "core/amp_remote/discovery.hpp"
#include "core/amp_remote/session.hpp"
#include "core/audio_metadata/data_url.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::commands::network::amp_remote_command {

std::atomic<bool> ENABLED{false};

namespace {

namespace amp = core::amp_remote;
namespace session = core::amp_remote::session;
using repository::settings::SettingsRepository;

constexpr auto discovery_window = std::chrono::milliseconds(2000);

// Orders every write of "amp_remote_device" with the selection that goes
// with it, so a moved receiver's address never overwrites a newer choice.
std::mutex device_mutex;

}  // namespace

void restore(std::shared_ptr<platform::db::Pool> pool) {
  auto stored = SettingsRepository::get(pool, "amp_remote_device");
  // Covers a failed read, a missing row and the empty text that amp_remote_select() stores for no
  // receiver.
  if (!stored || !*stored || (*stored)->empty()) return;
  auto found = amp::read_amp_text(**stored);
  if (!found) return;
  session::select(std::move(*found));
}

void init(const state::AppState& state, const std::function<void(state::AppState)>& restore_stored) {
  // The hook keeps its own share of the pool because it outlives this call. The text is made
  // before the job is queued, since the job may run after the reference to the moved receiver has
  // ended.
  session::ON_MOVED.set([pool = state.pool](const amp::Amp& moved, std::shared_ptr<session::Life> life) {
    platform::runtime::spawn_blocking([pool, life = std::move(life), text = amp::amp_text(moved)] {
      std::lock_guard order(device_mutex);
      {
        // A stopped session writes nothing. device_mutex stays held from this test through the
        // write, so amp_remote_select() cannot store another choice in between.
        std::lock_guard lock(life->mutex);
        if (life->stopped) return;
      }
      (void)SettingsRepository::set(pool, "amp_remote_device", text);
    });
  });
  session::set_discovery([](std::chrono::milliseconds timeout) { return amp::discovery::discover_amps(timeout); });
  auto value = SettingsRepository::get(state.pool, "amp_remote");
  const bool on = value && *value && **value == "true";
  ENABLED.store(on);
  if (!on) return;
  if (restore_stored)
    restore_stored(state);
  else
    restore(state.pool);
}

Json amp_remote_discover() {
  Json out = Json::array();
  if (!ENABLED.load()) return out;
  const auto found = amp::discovery::discover_amps(discovery_window);
  log::info("🎛️  {} ampli(s) pilotable(s) trouvé(s)", found.size());
  for (const auto& a : found) out.push_back(amp::to_json(a));
  return out;
}

Result<Json> amp_remote_select(const state::AppState& state, std::optional<Json> given) {
  std::optional<amp::Amp> chosen;
  if (given) {
    auto read = amp::read_amp(*given);
    if (!read) return fail(std::move(read.error()));
    chosen = std::move(*read);
  }
  // Only a receiver is refused while the switch is off; choosing none still goes through.
  if (chosen && !ENABLED.load()) return fail("télécommande désactivée dans les réglages");
  {
    std::lock_guard order(device_mutex);
    if (auto written = SettingsRepository::set(state.pool, "amp_remote_device", chosen ? amp::amp_text(*chosen) : "");
        !written)
      return fail(written.error().text());
    session::select(chosen);
  }
  return amp::to_json(session::view());
}

Result<void> amp_remote_send(const Json& command) {
  auto decoded = amp::read_command(command);
  if (!decoded) return fail(std::move(decoded.error()));
  // Held to the end, so the remote that was tested is the one that gets the command.
  std::lock_guard slot(session::REMOTE.mutex);
  if (!session::REMOTE.remote) return fail("aucun ampli piloté");
  bool connected = false;
  {
    std::lock_guard lock(session::REMOTE.remote->status->mutex);
    connected = session::REMOTE.remote->status->status.state.connected;
  }
  if (!connected) return fail(fmt::format("{} injoignable", session::REMOTE.remote->amp.name));
  if (!session::REMOTE.remote->commands.send(std::move(*decoded))) return fail("télécommande arrêtée");
  return {};
}

Json amp_remote_status() { return amp::to_json(session::view()); }

Json amp_remote_cover() {
  std::optional<amp::Cover> cover;
  {
    // The cover is taken under both locks and encoded after they are released, which keeps the
    // encoding from holding up other commands.
    std::lock_guard slot(session::REMOTE.mutex);
    if (!session::REMOTE.remote) return nullptr;
    std::lock_guard lock(session::REMOTE.remote->status->mutex);
    cover = session::REMOTE.remote->status->status.cover;
  }
  if (!cover) return nullptr;
  return core::audio_metadata::image_data_url(cover->mime, cover->bytes);
}

void set_amp_remote_enabled(const state::AppState& state, bool enabled) {
  ENABLED.store(enabled);
  if (!enabled) {
    // Ends the session but leaves "amp_remote_device" stored, so restore() finds the same receiver
    // when the switch comes back on.
    session::select(std::nullopt);
    return;
  }
  restore(state.pool);
}

}  // namespace kal::commands::network::amp_remote_command
