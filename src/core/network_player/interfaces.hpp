#pragma once
// The local IPv4 addresses, which of them face the home network, and the
// source address toward a peer. No state: every call asks the system again
// (getifaddrs, or the reader a test installs). Any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::core::network_player {

// An IPv4 address in host order (10.0.0.5 is 0x0a000005).
using Ipv4 = std::uint32_t;

std::string ipv4_text(Ipv4 ip);
// Dotted decimal only ("10.0.0.5"); none for anything else.
std::optional<Ipv4> parse_ipv4(std::string_view text);

namespace interfaces {

// One entry of the system's interface address list.
struct RawEntry {
  std::string name;    // may be empty
  unsigned flags = 0;  // IFF_UP, IFF_POINTOPOINT, ...
  bool has_address = false;
  bool ipv4 = false;  // the address family is IPv4
  Ipv4 address = 0;
  Ipv4 netmask = 0;
};

// Reads the list; none when the system call fails.
using Reader = std::function<std::optional<std::vector<RawEntry>>()>;

// Replaces the system's list (tests); an empty reader restores getifaddrs.
void set_reader(Reader reader);

struct InterfaceAddress {
  Ipv4 ip = 0;
  bool lan = false;  // not loopback, tunnel, VPN, container or VM bridge, nor point-to-point
  Ipv4 netmask = 0;
};

// Whether an interface name starts with one of the excluded prefixes
// ("lo", "wg", "tun", "veth", "br-", ...); case-sensitive.
bool excluded_name(std::string_view name);

// The up IPv4 addresses in the system's order, loopback, link-local and
// 0.0.0.0 removed; repeats kept. Never fails: empty when the list cannot be read.
std::vector<InterfaceAddress> usable();
// Every address of usable(), sorted, without repeats.
std::vector<Ipv4> local_ipv4s();
// The LAN addresses of usable(), or all of them when none is LAN; sorted,
// without repeats.
std::vector<Ipv4> lan_ipv4s();
// The entries behind lan_ipv4s() with their netmasks, in the system's order.
std::vector<InterfaceAddress> lan_entries();
// The local address the routing would use toward `peer`; nothing is sent.
std::optional<Ipv4> local_ip_toward(Ipv4 peer);

}  // namespace interfaces
}  // namespace kal::core::network_player
