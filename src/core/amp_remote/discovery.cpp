/*
 * Searches the local network for receivers in two ways and merges the answers. The Onkyo search
 * sends UDP queries from a socket per local address and collects the replies until a deadline; the
 * other offers each UPnP renderer to the Denon and then the Yamaha recogniser. discover_amps runs
 * both side by side, removes repeated ids and sorts by name.
 */
#include "core/amp_remote/discovery.hpp"

#include <boost/asio/ip/udp.hpp>
#include <algorithm>
#include <array>
#include <thread>

#include "core/amp_remote/denon.hpp"
#include "core/amp_remote/onkyo.hpp"
#include "core/amp_remote/yamaha.hpp"
#include "core/network_player/discovery.hpp"
#include "core/network_player/search.hpp"
#include "platform/icu/lower.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::core::amp_remote::discovery {

namespace {

namespace np = network_player;
using udp = boost::asio::ip::udp;

constexpr std::size_t datagram_size = 2048;
constexpr auto pass_pause = std::chrono::milliseconds(400);
constexpr auto poll_pause = std::chrono::milliseconds(50);

// The address is kept beside the socket to work out which /24 to sweep and which host to leave
// out.
struct Open {
  udp::socket socket;
  np::Ipv4 local;
};

// Send errors are dropped, so one unreachable address does not stop the sweep.
void send_queries(udp::socket& socket, np::Ipv4 to, const std::vector<std::string>& queries) {
  const udp::endpoint target(boost::asio::ip::address_v4(to), onkyo::discovery_port);
  boost::system::error_code ignored;
  for (const auto& q : queries) (void)socket.send_to(boost::asio::buffer(q), target, 0, ignored);
}

// Reads every datagram waiting on the socket.
void drain(udp::socket& socket, std::vector<Amp>& out) {
  // The socket must be non-blocking: the loop ends when a read reports that nothing is waiting.
  std::array<char, datagram_size> buffer{};
  for (;;) {
    udp::endpoint from;
    boost::system::error_code ec;
    const std::size_t n = socket.receive_from(boost::asio::buffer(buffer), from, 0, ec);
    // On a UDP socket these report that an earlier query was rejected by some host. Replies from
    // others may still be queued, so reading goes on.
    if (ec == boost::asio::error::connection_refused || ec == boost::asio::error::connection_reset) continue;
    if (ec) return;
    if (auto amp = onkyo::parse_discovery(std::string_view(buffer.data(), n), from.address().to_string()))
      out.push_back(std::move(*amp));
  }
}

}  // namespace

std::vector<Amp> onkyo_search(std::chrono::milliseconds timeout) {
  std::vector<Open> sockets;
  for (const np::Ipv4 local : np::interfaces::local_ipv4s()) {
    auto socket = np::discovery::open_socket(local);
    if (!socket) continue;
    boost::system::error_code ec;
    (void)socket->set_option(boost::asio::socket_base::broadcast(true), ec);
    if (ec) continue;
    // Reads and sends return at once rather than wait.
    (void)socket->non_blocking(true, ec);
    if (ec) continue;
    sockets.push_back({std::move(*socket), local});
  }
  const auto lan = np::interfaces::lan_ipv4s();
  const auto queries = onkyo::discovery_queries();
  // UDP does not guarantee delivery, so everything is sent twice. A receiver may then answer more
  // than once.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::this_thread::sleep_for(pass_pause);
    for (auto& s : sockets) {
      send_queries(s.socket, 0xFFFFFFFFU, queries);
      // Each socket broadcasts, but the host-by-host sweep is limited to LAN addresses. A local
      // host number of 20 gives queries to 1 through 254, except 20.
      if (std::ranges::find(lan, s.local) == lan.end()) continue;
      const np::Ipv4 net = s.local & 0xFFFFFF00U;
      for (np::Ipv4 h = 1; h <= 254; ++h)
        if (h != (s.local & 0xFFU)) send_queries(s.socket, net | h, queries);
    }
  }
  std::vector<Amp> out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& s : sockets) drain(s.socket, out);
    std::this_thread::sleep_for(poll_pause);
  }
  // Picks up replies that arrived during the last pause.
  for (auto& s : sockets) drain(s.socket, out);
  return out;
}

std::vector<Amp> upnp_search(std::chrono::milliseconds timeout) {
  std::vector<Amp> out;
  for (const auto& r : np::discovery::discover(timeout)) {
    const std::string ip = np::ipv4_text(r.ip);
    auto amp = denon::amp_from_upnp(r.id, r.name, r.manufacturer, r.model, ip);
    if (!amp) amp = yamaha::amp_from_upnp(r.id, r.name, r.manufacturer, r.model, ip);
    if (amp) out.push_back(std::move(*amp));
  }
  return out;
}

std::vector<Amp> discover_amps(std::chrono::milliseconds timeout) {
  // UPnP runs on the blocking pool while the Onkyo search uses this thread, so the two waits
  // overlap.
  auto upnp = platform::runtime::run_blocking([timeout] { return upnp_search(timeout); });
  std::vector<Amp> all = onkyo_search(timeout);
  std::vector<Amp> found;
  // A failed UPnP search counts as having found nothing; the Onkyo results are still returned.
  try {
    found = upnp.get();
  } catch (...) {
  }
  all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  std::vector<Amp> out;
  // The first entry with an id is kept, which is why the Onkyo results come first.
  for (auto& amp : all)
    if (std::ranges::none_of(out, [&](const Amp& a) { return a.id == amp.id; })) out.push_back(std::move(amp));
  std::vector<std::pair<std::string, Amp>> keyed;
  // The key is computed before the move takes effect: std::move is only a cast here, and the
  // amplifier is moved inside emplace_back.
  for (auto& amp : out) keyed.emplace_back(platform::icu::to_lower(amp.name), std::move(amp));
  // Stable, so receivers with equal names keep their search order.
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, Amp>::first);
  out.clear();
  for (auto& [key, amp] : keyed) out.push_back(std::move(amp));
  return out;
}

}  // namespace kal::core::amp_remote::discovery
