/*
 * Strips a player id to its bare form and finds, in a Sonos zone group state, the location of the
 * player that coordinates a given player's group.
 */
#include <algorithm>

#include "core/network_player/sonos.hpp"
#include "helper/xml/xml.hpp"

namespace kal::core::network_player::sonos {
namespace {

namespace xml = helper::xml;

}  // namespace

std::string_view player_uuid(std::string_view id) {
  if (id.starts_with("uuid:")) id.remove_prefix(5);
  // One suffix at most is removed, so "uuid:A_MR" becomes "A" and an id with neither prefix nor
  // suffix is unchanged.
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
    // A player that coordinates its own group gives none, so a location returned here belongs to
    // another member.
    if (*coordinator == uuid) return std::nullopt;
    for (const auto& member : members) {
      if (uuid_of(member) == *coordinator) return xml::attr(member.start_tag, "Location");
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kal::core::network_player::sonos
