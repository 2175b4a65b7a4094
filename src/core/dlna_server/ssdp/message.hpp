#pragma once
// The SSDP texts of the media server and the answer to one datagram, free of
// sockets: targets, NOTIFY and search-response messages, and which responses
// an M-SEARCH gets. Pure; any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/network_player/interfaces.hpp"

namespace kal::core::dlna_server::ssdp {

using network_player::Ipv4;

// One search target: its notification type (also the ST of a response) and
// its unique service name.
struct Target {
  std::string nt;
  std::string usn;
};

inline constexpr std::string_view multicast_group = "239.255.255.250";
inline constexpr std::uint16_t ssdp_port = 1900;

// The five targets of a device, always in this order: root device, uuid,
// MediaServer:1, ContentDirectory:1, ConnectionManager:1.
std::vector<Target> build_usns(std::string_view uuid);

// "http://{ip}:{port}/description.xml".
std::string location_for(Ipv4 ip, std::uint16_t port);

std::string alive_message(std::string_view location, const Target& target);
std::string byebye_message(const Target& target);
std::string search_response(std::string_view location, const Target& target);

// Where a datagram came from.
struct Sender {
  bool ipv6 = false;
  Ipv4 ip = 0;  // when IPv4
};

// The local address the system would use toward an IPv4 peer, if any.
using LocalIpToward = std::function<std::optional<Ipv4>(Ipv4 peer)>;

// The search target of a datagram: none unless it is valid UTF-8 of more
// than 7 bytes starting "M-SEARCH" with a first ST line whose trimmed value
// is not empty.
std::optional<std::string> search_target(std::string_view datagram);

// The targets a search target selects, in table order: all for "ssdp:all"
// (any case), else those whose NT equals it without regard to ASCII case.
std::vector<Target> select_targets(std::string_view st, std::string_view uuid);

// The responses one datagram gets, in order, each to be sent to the sender
// (nothing for anything but a matching M-SEARCH). LOCATION is built on
// `local_ip_toward` of an IPv4 sender, else on `local_ip`.
std::vector<std::string> answer_datagram(std::string_view datagram, const Sender& sender,
                                         std::string_view uuid, std::uint16_t port, Ipv4 local_ip,
                                         const LocalIpToward& local_ip_toward);

}  // namespace kal::core::dlna_server::ssdp
