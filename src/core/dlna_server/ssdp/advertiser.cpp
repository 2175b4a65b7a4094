/*
 * Announces the server by SSDP multicast: run_advertiser opens one UDP socket per LAN address,
 * sends a burst of alive rounds, then one round per period, and the byebyes after the stop. Each
 * socket is kept with the location built from its own address, so what is sent from an address
 * points back to that address. All of it runs on the calling thread; no asynchronous operation is
 * started. A failed send does not end the loop.
 */
#include "core/dlna_server/ssdp/advertiser.hpp"

#include <fmt/core.h>

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dlna_server/ssdp/message.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/asio.hpp"

namespace kal::core::dlna_server::ssdp {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

struct Interface {
  udp::socket socket;
  std::string location;
};

const udp::endpoint& group_endpoint() {
  static const udp::endpoint group(asio::ip::make_address_v4(multicast_group), ssdp_port);
  return group;
}

// One datagram; a full send buffer is waited out once.
boost::system::error_code send_datagram(udp::socket& socket, const std::string& text,
                                        const udp::endpoint& to) {
  boost::system::error_code ec;
  socket.send_to(asio::buffer(text), to, 0, ec);
  // The sockets are non-blocking, so a full buffer shows up at once as an error. The retry
  // overwrites ec, so a second refusal goes back to the caller.
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    socket.wait(udp::socket::wait_write, ec);
    if (!ec) socket.send_to(asio::buffer(text), to, 0, ec);
  }
  return ec;
}

// Waits until `stop` is requested or `d` has passed; true when stopped.
bool wait_stop(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // Nobody notifies cv, and the predicate is always false: only the stop or the timeout ends the
  // wait.
  cv.wait_for(lock, stop, d, [] { return false; });
  // wait_for returns the predicate's value, false for a stop and a timeout alike, so the token is
  // asked instead.
  return stop.stop_requested();
}

}  // namespace

void send_alive(udp::socket& socket, const std::string& location, const std::vector<Target>& targets) {
  for (const auto& target : targets) {
    if (auto ec = send_datagram(socket, alive_message(location, target), group_endpoint()))
      log::debug("SSDP send_alive failed: {}", ec.message());
  }
}

void send_byebye(udp::socket& socket, const std::vector<Target>& targets) {
  for (const auto& target : targets) (void)send_datagram(socket, byebye_message(target), group_endpoint());
}

std::expected<void, DlnaError> run_advertiser(std::shared_ptr<const DlnaConfig> config, std::stop_token stop,
                                              network_player::Ipv4 local_ip,
                                              const AdvertiserTimings& timings) {
  auto addresses = network_player::interfaces::lan_ipv4s();
  if (addresses.empty()) addresses.push_back(local_ip);

  std::vector<Interface> interfaces;
  for (const auto ip : addresses) {
    udp::socket socket(platform::runtime::io());
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    // Port 0 lets the system pick a free source port. Each step runs only if the one before
    // succeeded, so ec keeps the first failure, and that address alone is skipped.
    if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4(ip), 0), ec);
    if (!ec) socket.non_blocking(true, ec);
    if (ec) {
      log::debug("SSDP : annonce impossible sur {} ({})", network_player::ipv4_text(ip), ec.message());
      continue;
    }
    // Multicast has a TTL of 1 by default, which keeps it on the local subnet; 4 lets it pass
    // multicast routers. Without the option the socket still serves, hence only a warning.
    socket.set_option(asio::ip::multicast::hops(4), ec);
    if (ec) log::warn("set_multicast_ttl_v4 failed: {}", ec.message());
    interfaces.push_back({std::move(socket), location_for(ip, config->port)});
  }
  if (interfaces.empty())
    return std::unexpected(DlnaError::io("aucune carte réseau pour annoncer le serveur"));

  const auto targets = build_usns(config->uuid);
  std::string locations;
  for (const auto& i : interfaces) locations += (locations.empty() ? "" : ", ") + i.location;
  log::debug("SSDP advertiser → {} carte(s) [{}] (re-announce {}s, {} NT)", interfaces.size(), locations, 60,
             targets.size());

  const auto round = [&] {
    for (auto& i : interfaces) send_alive(i.socket, i.location, targets);
  };
  // With the default timings the burst takes about 3 × 300 ms = 0.9 s. A stop requested meanwhile
  // is seen by the first wait_stop, which returns at once, so the byebyes still go out.
  for (int burst = 0; burst < 3; ++burst) {
    round();
    std::this_thread::sleep_for(timings.burst_pause);
  }
  while (!wait_stop(stop, timings.period)) {
    round();
    log::debug("SSDP NOTIFY alive sent ({} NT entries)", targets.size());
  }
  for (auto& i : interfaces) send_byebye(i.socket, targets);
  log::debug("SSDP advertiser stopped (byebye sent)");
  for (auto& i : interfaces) {
    boost::system::error_code ec;
    i.socket.close(ec);
  }
  return {};
}

}  // namespace kal::core::dlna_server::ssdp
