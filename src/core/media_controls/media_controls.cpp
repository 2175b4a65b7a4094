/*
 * Keeps one MPRIS player on the session bus and forwards the desktop's requests to the page as
 * events. A mutex-guarded slot owns the player: init fills it after a successful attach, shutdown
 * empties it. The cover server follows the same lifetime, but the controls work without it.
 */
#include "core/media_controls/media_controls.hpp"

#include <string>
#include <utility>

#include "platform/log/log.hpp"

namespace kal::core::media_controls {
namespace mpris = platform::dbus::mpris;

namespace slot {
Slot<std::unique_ptr<mpris::MediaControls>> CONTROLS;
}

std::optional<std::string_view> command_of(mpris::ControlEvent event) {
  using E = mpris::ControlEvent;
  // There is no default case, so a compiler that checks switches can report an event added later.
  switch (event) {
    case E::play: return "play";
    case E::pause: return "pause";
    case E::toggle: return "toggle";
    case E::next: return "next";
    case E::previous: return "previous";
    case E::stop: return "stop";
    case E::raise: return "raise";
    case E::quit: return "quit";
    case E::seek:
    case E::set_position:
    case E::set_volume:
    case E::open_uri: break;
  }
  return std::nullopt;
}

Result<void> init(helper::event::Emitter emit) {
  std::lock_guard lock(slot::CONTROLS.mutex);
  // A repeated init succeeds without effect: its emitter is dropped and the first one stays in
  // use.
  if (slot::CONTROLS.value && *slot::CONTROLS.value) return {};
  auto controls = std::make_unique<mpris::MediaControls>("kalvestra", "Kalvestra");
  auto attached = controls->attach([emit = std::move(emit)](mpris::ControlEvent event) {
    // The payload is JSON text, hence the added quotes: play is sent as "play" with them. The
    // command words contain nothing that needs escaping.
    if (auto command = command_of(event)) helper::event::send_event(emit, "smtc-command", "\"" + std::string(*command) + "\"");
  });
  if (!attached) return fail("smtc attach: " + attached.error());
  // This takes the cover slot's lock while the controls lock is held; taking them in the reverse
  // order elsewhere could deadlock.
  if (auto cover = start_cover_http_server(); !cover)
    log::warn("smtc: cover HTTP server failed: {} — covers désactivées", cover.error());
  log::info("🎛️  SMTC activé (System Media Transport Controls)");
  slot::CONTROLS.value = std::move(controls);
  return {};
}

void shutdown() {
  stop_cover_http_server();
  std::unique_ptr<mpris::MediaControls> taken;
  {
    // The player is moved out under the lock and destroyed after it, so leaving the bus does not
    // hold up is_active.
    std::lock_guard lock(slot::CONTROLS.mutex);
    if (slot::CONTROLS.value) taken = std::move(*slot::CONTROLS.value);
    slot::CONTROLS.value.reset();
  }
  if (!taken) return;
  taken.reset();  // off the bus
  log::info("🎛️  SMTC désactivé");
}

bool is_active() {
  std::lock_guard lock(slot::CONTROLS.mutex);
  return slot::CONTROLS.value && *slot::CONTROLS.value;
}

}  // namespace kal::core::media_controls
