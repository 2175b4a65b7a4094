/*
 * Finds which player leads a chosen Sonos player's group, by asking the player for its group state
 * and then fetching the leader's description. Any failure gives nothing, and transport_for() then
 * keeps the chosen player.
 */
#include "core/network_player/sonos.hpp"

#include <algorithm>

#include "core/network_player/control.hpp"
#include "core/network_player/search.hpp"
#include "helper/xml/xml.hpp"
#include "platform/log/log.hpp"

namespace kal::core::network_player::sonos {
namespace {

namespace xml = helper::xml;

constexpr std::chrono::milliseconds lookup_timeout{3'000};

}  // namespace

std::optional<Renderer> coordinator(const Renderer& chosen) {
  // Renderers without this service cost no request.
  if (!chosen.zone_group_topology_url) return std::nullopt;
  const auto client = control::make_client(lookup_timeout, control::answer_cap);
  const auto body =
      control::call(client, *chosen.zone_group_topology_url, zone_group_topology, "GetZoneGroupState", {});
  if (!body) return std::nullopt;
  const auto state = xml::text(*body, "ZoneGroupState");
  if (!state) return std::nullopt;
  // The group document names players by bare identifier, hence the trimmed id.
  const auto location = coordinator_location(*state, player_uuid(chosen.id));
  if (!location) return std::nullopt;
  auto found = discovery::fetch(*location);
  if (!found) return std::nullopt;
  log::info("📡 {} fait partie d'un groupe : lecture confiée à {}", chosen.name, found->name);
  return found;
}

}  // namespace kal::core::network_player::sonos
