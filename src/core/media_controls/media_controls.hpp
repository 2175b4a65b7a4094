#pragma once
// The desktop media controls: the MPRIS player of the program while the page
// wants it, and the desktop's requests sent back to the page as
// "smtc-command". The backend never acts on those requests itself.
#include <memory>
#include <optional>
#include <string_view>

#include "core/media_controls/cover_server.hpp"
#include "helper/event/emitter.hpp"
#include "platform/dbus/mpris/mpris.hpp"
#include "platform/result.hpp"

namespace kal::core::media_controls {

namespace slot {
// Holds the player while it is on the bus.
extern Slot<std::unique_ptr<platform::dbus::mpris::MediaControls>> CONTROLS;
}

// The "smtc-command" payload text of a desktop request; none for the requests
// that are dropped (seek, set position, volume, open URI).
std::optional<std::string_view> command_of(platform::dbus::mpris::ControlEvent event);

// Puts the player "kalvestra" ("Kalvestra") on the session bus, unless it is
// there already, and starts the cover server (its failure only warns). Each
// desktop request is sent through `emit` from the player's service thread.
// Error: "smtc attach: {}" with the layer's text; the controls stay off.
// Holds slot::CONTROLS throughout; blocking (the bus answers within 5 s).
Result<void> init(helper::event::Emitter emit);

// Stops the cover server, then takes the player off the bus. Blocking.
void shutdown();

bool is_active();

}  // namespace kal::core::media_controls
