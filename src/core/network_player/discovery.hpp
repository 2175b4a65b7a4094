#pragma once
// The UDP sockets of the SSDP searches and announcements: one per local
// address, sending multicast out of that interface. Heavy (Asio).
#include <boost/asio/ip/udp.hpp>
#include <expected>
#include <system_error>

#include "core/network_player/interfaces.hpp"

namespace kal::core::network_player::discovery {

// A non-blocking, close-on-exec UDP socket on the Asio pool, bound to
// `local` with an ephemeral port, multicast going out of `local` with a TTL
// of 2. The system's error of the step that failed otherwise (no socket left
// open). Any thread.
std::expected<boost::asio::ip::udp::socket, std::error_code> open_socket(Ipv4 local);

}  // namespace kal::core::network_player::discovery
