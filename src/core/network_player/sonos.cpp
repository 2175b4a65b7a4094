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

std::string_view player_uuid(std::string_view id) {
  if (id.starts_with("uuid:")) id.remove_prefix(5);
  if (id.ends_with("_MR") || id.ends_with("_MS")) id.remove_suffix(3);
  return id;
}

std::optional<std::string> coordinator_location(std::string_view state, std::string_view uuid) {
  for (const auto& group : xml::tagged(state, "ZoneGroup")) {
    const auto coordinator = xml::attr(group.start_tag, "Coordinator");
    if (!coordinator) return std::nullopt;
    const auto members = xml::tagged(group.inner, "ZoneGroupMember");
    const auto uuid_of = [](const xml::Element& member) { return xml::attr(member.start_tag, "UUID"); };
    if (!std::ranges::any_of(members, [&](const xml::Element& m) { return uuid_of(m) == uuid; })) continue;
    if (*coordinator == uuid) return std::nullopt;
    for (const auto& member : members) {
      if (uuid_of(member) == *coordinator) return xml::attr(member.start_tag, "Location");
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Renderer> coordinator(const Renderer& chosen) {
  if (!chosen.zone_group_topology_url) return std::nullopt;
  const auto client = control::make_client(lookup_timeout, control::answer_cap);
  const auto body =
      control::call(client, *chosen.zone_group_topology_url, zone_group_topology, "GetZoneGroupState", {});
  if (!body) return std::nullopt;
  const auto state = xml::text(*body, "ZoneGroupState");
  if (!state) return std::nullopt;
  const auto location = coordinator_location(*state, player_uuid(chosen.id));
  if (!location) return std::nullopt;
  auto found = discovery::fetch(*location);
  if (!found) return std::nullopt;
  log::info("📡 {} fait partie d'un groupe : lecture confiée à {}", chosen.name, found->name);
  return found;
}

}  // namespace kal::core::network_player::sonos
