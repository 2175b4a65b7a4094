/*
 * Turns the system's interface list into the IPv4 addresses the network player works with.
 * read_list takes the list from an installed reader or from getifaddrs, usable filters it and
 * marks the LAN entries, and the other address lists derive from usable, so a rule changed there
 * reaches them all. local_ip_toward stands apart and asks the routing through a socket. The
 * installed reader is the only state, guarded by reader_mutex.
 */
#include "core/network_player/interfaces.hpp"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace kal::core::network_player {

std::string ipv4_text(Ipv4 ip) {
  return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 0xff, (ip >> 8) & 0xff, ip & 0xff);
}

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  in_addr addr{};
  if (::inet_pton(AF_INET, std::string(text).c_str(), &addr) != 1) return std::nullopt;
  return ntohl(addr.s_addr);
}

namespace interfaces {
namespace {

std::mutex reader_mutex;
Reader installed_reader;

std::optional<std::vector<RawEntry>> system_list() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<RawEntry> out;
  // An entry without an address, or of another family, is still listed; has_address and ipv4 tell
  // usable to drop it.
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    RawEntry e;
    e.name = i->ifa_name ? i->ifa_name : "";
    e.flags = i->ifa_flags;
    e.has_address = i->ifa_addr != nullptr;
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
      e.ipv4 = true;
      e.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
        e.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    }
    out.push_back(std::move(e));
  }
  ::freeifaddrs(list);
  return out;
}

std::optional<std::vector<RawEntry>> read_list() {
  Reader reader;
  {
    // The reader is copied under the lock and called after it, so a slow reader holds up nobody
    // and one that calls set_reader does not deadlock.
    std::lock_guard lock(reader_mutex);
    reader = installed_reader;
  }
  return reader ? reader() : system_list();
}

// Matched as plain prefixes: utun3 falls under utun, while br0 stays in because the entry is br-
// with its dash.
constexpr std::array<std::string_view, 15> excluded_prefixes = {
    "lo", "wg",     "tun",  "tap", "utun",  "ipsec", "ppp",     "tailscale",
    "zt", "docker", "veth", "br-", "virbr", "vmnet", "vboxnet",
};

std::vector<Ipv4> sorted_unique(std::vector<Ipv4> ips) {
  std::sort(ips.begin(), ips.end());
  ips.erase(std::unique(ips.begin(), ips.end()), ips.end());
  return ips;
}

}  // namespace

void set_reader(Reader reader) {
  std::lock_guard lock(reader_mutex);
  installed_reader = std::move(reader);
}

bool excluded_name(std::string_view name) {
  return std::any_of(excluded_prefixes.begin(), excluded_prefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::vector<InterfaceAddress> usable() {
  const auto list = read_list();
  if (!list) return {};
  std::vector<InterfaceAddress> out;
  for (const auto& e : *list) {
    if (!(e.flags & IFF_UP) || !e.has_address || !e.ipv4) continue;
    // Point-to-point links and excluded names are kept with lan false rather than dropped, so
    // lan_entries can fall back on them.
    const bool lan = !(e.flags & IFF_POINTOPOINT) && !excluded_name(e.name);
    out.push_back({e.address, lan, e.netmask});
  }
  std::erase_if(out, [](const InterfaceAddress& a) {
    return (a.ip >> 24) == 127 || (a.ip >> 16) == 0xa9fe || a.ip == 0;
  });
  return out;
}

std::vector<Ipv4> local_ipv4s() {
  std::vector<Ipv4> ips;
  for (const auto& a : usable()) ips.push_back(a.ip);
  return sorted_unique(std::move(ips));
}

std::vector<InterfaceAddress> lan_entries() {
  auto all = usable();
  std::vector<InterfaceAddress> lan;
  std::copy_if(all.begin(), all.end(), std::back_inserter(lan), [](const auto& a) { return a.lan; });
  return lan.empty() ? all : lan;
}

std::vector<Ipv4> lan_ipv4s() {
  std::vector<Ipv4> ips;
  for (const auto& a : lan_entries()) ips.push_back(a.ip);
  return sorted_unique(std::move(ips));
}

std::optional<Ipv4> local_ip_toward(Ipv4 peer) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<Ipv4> out;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(peer);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // connect on a datagram socket sends nothing: it makes the system pick a route and a source
  // address, which getsockname then reads. A failing step leaves the result empty, and the
  // descriptor is closed either way.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET)
    out = ntohl(local.sin_addr.s_addr);
  ::close(fd);
  return out;
}

}  // namespace interfaces
}  // namespace kal::core::network_player
