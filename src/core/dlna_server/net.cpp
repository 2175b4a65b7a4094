/*
 * Chooses the IPv4 address the server announces and decides which peers and ids it accepts.
 * choose_local_ipv4 ranks the interfaces it is given, and detect_local_ipv4 adds two fallbacks so
 * that it always ends with an address. peer_allowed and valid_id are stateless tests on text.
 */
#include "core/dlna_server/net.hpp"

#include <algorithm>

namespace kal::core::dlna_server {
namespace {

bool is_private(Ipv4 ip) {
  return (ip >> 24) == 10 || (ip >> 20) == ((172u << 4) | 1u) || (ip >> 16) == ((192u << 8) | 168u);
}

}  // namespace

std::optional<Ipv4> choose_local_ipv4(const std::vector<InterfaceAddress>& usable) {
  const auto pick = [&](auto test) -> std::optional<Ipv4> {
    const auto it = std::find_if(usable.begin(), usable.end(), test);
    if (it == usable.end()) return std::nullopt;
    return it->ip;
  };
  if (auto ip = pick([](const auto& a) { return a.lan && is_private(a.ip); })) return ip;
  if (auto ip = pick([](const auto& a) { return a.lan; })) return ip;
  return pick([](const auto& a) { return is_private(a.ip); });
}

Ipv4 detect_local_ipv4() {
  if (auto ip = choose_local_ipv4(network_player::interfaces::usable())) return *ip;
  // A public resolver; connecting a datagram socket sends nothing.
  if (auto ip = network_player::interfaces::local_ip_toward(0x01010101)) return *ip;
  return 0x7f000001;
}

bool peer_allowed(std::string_view peer, const std::vector<InterfaceAddress>& networks) {
  if (peer == "::1") return true;
  if (peer.starts_with("::ffff:")) peer.remove_prefix(7);
  const auto ip = network_player::parse_ipv4(peer);
  if (!ip) return false;
  if ((*ip >> 24) == 127) return true;
  return std::any_of(networks.begin(), networks.end(), [&](const InterfaceAddress& n) {
    // A zero netmask would make both sides 0 and match every peer, so such an entry matches none.
    return n.netmask != 0 && (n.ip & n.netmask) == (*ip & n.netmask);
  });
}

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace kal::core::dlna_server
