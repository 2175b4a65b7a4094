#pragma once
// The server's LAN address, the peers it serves, and the ids it accepts.
#include <optional>
#include <string_view>
#include <vector>

#include "core/network_player/interfaces.hpp"

namespace kal::core::dlna_server {

using network_player::Ipv4;
using network_player::interfaces::InterfaceAddress;

// The first LAN private address of `usable`, else the first LAN one, else the
// first private one (10/8, 172.16/12, 192.168/16); none otherwise. Pure.
std::optional<Ipv4> choose_local_ipv4(const std::vector<InterfaceAddress>& usable);

// choose_local_ipv4 of interfaces::usable(), else the source address of the
// outgoing route (nothing is sent), else 127.0.0.1. Never fails; does not block.
Ipv4 detect_local_ipv4();

// Whether a peer address ("10.77.0.2", "::1", "::ffff:10.77.0.2") is loopback
// or inside the subnet of one of `networks` (address and netmask). Pure.
bool peer_allowed(std::string_view peer, const std::vector<InterfaceAddress>& networks);

// Whether an id may reach the database: 1 to 64 ASCII letters, digits or "-".
bool valid_id(std::string_view id);

}  // namespace kal::core::dlna_server
