#pragma once
// What the session's starts share.
#include "core/network_player/session/session.hpp"

namespace kal::core::network_player::session {

// The Sonos group coordinator's controller, else the selected one.
Controller transport_for(const Controller& selected);
// SetAVTransportURI, with one Stop and one more try when it is refused.
Result<void> send_uri(const Controller& transport, const std::string& uri, const std::string& metadata);

}  // namespace kal::core::network_player::session
