#pragma once
// The coordinator of a grouped Sonos player, which plays for the group.
// Blocking (two requests of at most 3 s), any thread.
#include <optional>
#include <string>
#include <string_view>

#include "core/network_player/description.hpp"

namespace kal::core::network_player::sonos {

inline constexpr std::string_view zone_group_topology = "urn:schemas-upnp-org:service:ZoneGroupTopology:1";

// A renderer id without "uuid:" and then without "_MR" or "_MS".
std::string_view player_uuid(std::string_view id);

// In a ZoneGroupState document, the Location of the coordinator of the
// group holding `uuid`, when another player leads it; nothing otherwise.
std::optional<std::string> coordinator_location(std::string_view state, std::string_view uuid);

// The coordinator's renderer when `chosen` belongs to a group led by another
// player; nothing in every other case (no request without a group service).
std::optional<Renderer> coordinator(const Renderer& chosen);

}  // namespace kal::core::network_player::sonos
