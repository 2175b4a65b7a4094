/*
 * Finds AirPlay receivers by sending mDNS queries and collecting the replies for a fixed time.
 * browse() opens a socket per local address, then repeats sending, draining the sockets and a
 * short sleep, feeding a Records object that yields the services at the end. discover() turns
 * those services into devices sorted by name. Both block the calling thread for about the whole
 * window.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include "core/network_player/discovery.hpp"
#include "core/sender/device.hpp"
#include "core/sender/mdns.hpp"
#include "platform/icu/lower.hpp"

namespace kal::core::sender {

namespace mdns {
namespace {

constexpr Ipv4 mdns_group = 0xe00000fb;  // 224.0.0.251
constexpr std::uint16_t mdns_port = 5353;
constexpr std::size_t receive_bytes = 9000;

}  // namespace

std::vector<Service> browse(std::string_view type, std::chrono::milliseconds window) {
  using Clock = std::chrono::steady_clock;
  const auto query = build_query(type);
  struct Open {
    boost::asio::ip::udp::socket socket;
    Subnet subnet;
  };
  std::vector<Open> sockets;
  const auto entries = network_player::interfaces::usable();
  for (const Ipv4 local : network_player::interfaces::local_ipv4s()) {
    auto socket = network_player::discovery::open_socket(local);
    if (!socket) continue;
    // An all-ones mask covers the address alone; it stays when usable() has no entry for this
    // address.
    Subnet subnet{local, 0xffffffff};
    for (const auto& e : entries)
      if (e.ip == local) subnet.netmask = e.netmask;
    sockets.push_back(Open{std::move(*socket), subnet});
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(mdns_group);
  to.sin_port = htons(mdns_port);
  Records records;
  std::vector<std::uint8_t> buffer(receive_bytes);
  const auto deadline = Clock::now() + window;
  auto next_send = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    // The first round goes out at once, then one about each second: a 3 s window sends at about 0,
    // 1 and 2 s, as the deadline is tested first. Later rounds can also ask for what the replies
    // so far left missing.
    if (now >= next_send) {
      std::vector<std::vector<std::uint8_t>> queries{query};
      for (const auto& [name, qtype] : records.missing(type)) queries.push_back(build_query(name, qtype));
      for (auto& open : sockets)
        for (const auto& q : queries)
          ::sendto(open.socket.native_handle(), q.data(), q.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
      next_send = now + std::chrono::seconds(1);
    }
    for (auto& open : sockets) {
      // Takes what has queued up on this socket; MSG_DONTWAIT makes recvfrom fail once it is
      // empty, which ends the loop. A datagram longer than the buffer is cut to 9000 bytes.
      for (;;) {
        sockaddr_storage from{};
        socklen_t from_size = sizeof from;
        const ssize_t n = ::recvfrom(open.socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n < 0) break;
        if (from.ss_family != AF_INET) continue;
        const Ipv4 source = ntohl(reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr);
        records.read_packet(std::span(buffer.data(), static_cast<std::size_t>(n)), source, open.subnet);
      }
    }
    // Wakes after 50 ms, or sooner when a send or the deadline is nearer: with next_send 20 ms
    // away it sleeps 20 ms.
    std::this_thread::sleep_until(std::min({Clock::now() + std::chrono::milliseconds(50), next_send, deadline}));
  }
  return records.services(type);
}

}  // namespace mdns

namespace device {

std::vector<AirplayDevice> discover(std::chrono::milliseconds window) {
  std::vector<AirplayDevice> found;
  for (const auto& service : mdns::browse("_raop._tcp.local", window))
    if (auto d = from_service(service)) found.push_back(std::move(*d));
  std::vector<std::pair<std::string, AirplayDevice>> keyed;
  keyed.reserve(found.size());
  for (auto& d : found) keyed.emplace_back(platform::icu::to_lower(d.name), std::move(d));
  // Stable, so devices whose lowered names are equal stay in the order browse() gave; the loop
  // below then drops an entry whose id equals that of the last one kept.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AirplayDevice> out;
  for (auto& [key, d] : keyed)
    if (out.empty() || out.back().id != d.id) out.push_back(std::move(d));
  return out;
}

}  // namespace device
}  // namespace kal::core::sender
