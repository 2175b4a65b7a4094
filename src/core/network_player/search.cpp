/*
 * Finds renderers on the local networks in two stages. search multicasts SSDP requests from each
 * local address, collects answers until the window closes and returns a bounded list without
 * repeated locations. discover then fetches those locations on the blocking pool, parses the
 * descriptions, merges renderers with the same id and sorts them by name. fetch skips the search
 * and reads one known location, after its own check that the host is on a local subnet. All three
 * block their caller and keep nothing between calls.
 */
#include "core/network_player/search.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <map>
#include <thread>

#include "core/network_player/control.hpp"
#include "core/network_player/discovery.hpp"
#include "platform/icu/charset.hpp"
#include "platform/icu/lower.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player::discovery {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Ipv4 ssdp_group = 0xeffffffa;  // 239.255.255.250
constexpr std::uint16_t ssdp_port = 1900;
constexpr int send_passes = 2;
constexpr std::chrono::milliseconds pass_pause{150};
constexpr std::size_t datagram_bytes = 2048;
constexpr std::chrono::milliseconds description_timeout{3'000};
constexpr std::size_t description_cap = 256 * 1024;

std::string valid_utf8(std::string_view bytes) { return platform::icu::decode_charset(bytes, ""); }

// The answers waiting on `fd`, read without blocking.
void drain(int fd, std::span<const std::string> targets, std::vector<Answer>& found) {
  std::array<char, datagram_bytes> buffer;
  for (;;) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < 0) return;
    // With MSG_TRUNC, recvfrom returns the datagram's full length even when the buffer held less:
    // n = 3000 gives got = 2048. Without the min the view would run past the buffer.
    const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size());
    if (from.sin_family != AF_INET) continue;
    const Ipv4 sender = ntohl(from.sin_addr.s_addr);
    auto location = parse_search_response(valid_utf8(std::string_view(buffer.data(), got)), targets);
    if (!location) continue;
    // The location is checked against the address the datagram came from; a refused one is logged
    // and dropped before anything is fetched.
    if (!location_from(*location, sender)) {
      log::debug("📡 Réponse SSDP écartée : {} annonce {}", ipv4_text(sender), platform::text::excerpt(*location));
      continue;
    }
    found.push_back({std::move(*location), sender});
  }
}

// The body of a description, decoded by its charset.
std::optional<std::string> get_text(const platform::curl::Client& client, std::string_view url) {
  auto response = client.get(std::string(url));
  if (!response) return std::nullopt;
  const std::string* type = platform::curl::find_header(response->headers, "Content-Type");
  return platform::icu::decode_charset(response->body,
                                       type ? platform::icu::content_type_charset(*type) : std::string());
}

}  // namespace

std::vector<Answer> search(std::vector<std::string> targets, std::chrono::milliseconds window) {
  std::vector<std::string> requests;
  for (const auto& target : targets) requests.push_back(search_request(target));
  std::vector<boost::asio::ip::udp::socket> sockets;
  for (const Ipv4 local : interfaces::local_ipv4s()) {
    auto socket = open_socket(local);
    if (!socket) {
      log::debug("Recherche réseau impossible depuis {} : {}", ipv4_text(local), socket.error().message());
      continue;
    }
    sockets.push_back(std::move(*socket));
  }
  // Set before sending, so the two pauses of 150 ms count against the window. A window under 300
  // ms still sends both passes and then reads once.
  const auto deadline = Clock::now() + window;
  std::vector<Answer> found;
  if (sockets.empty()) return found;

  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_addr.s_addr = htonl(ssdp_group);
  group.sin_port = htons(ssdp_port);
  // UDP may lose a datagram without notice, so each request goes out twice and a failed send is
  // ignored.
  for (int pass = 0; pass < send_passes; ++pass) {
    for (auto& socket : sockets) {
      for (const auto& request : requests)
        (void)::sendto(socket.native_handle(), request.data(), request.size(), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&group), sizeof group);
    }
    std::this_thread::sleep_for(pass_pause);
  }

  std::vector<pollfd> polled;
  for (auto& socket : sockets) polled.push_back({socket.native_handle(), POLLIN, 0});
  for (;;) {
    for (auto& p : polled) {
      // Draining comes before the deadline check, so answers that arrived during the pauses or the
      // last wait are still read.
      if (p.fd >= 0) drain(p.fd, targets, found);
    }
    // Rounded up: 0.4 ms left waits 1 ms instead of becoming 0 and ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    // Cleared because an interrupted poll may not write them, and they are read below all the
    // same.
    for (auto& p : polled) p.revents = 0;
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (auto& p : polled) {
      // A socket that fails stops being read; the others go on.
      if (p.revents & (POLLERR | POLLNVAL)) p.fd = -1;
    }
  }

  // One device can answer several times, per pass, target and interface. unique only sees
  // neighbours, hence the sort; the caps are counted afterwards, so repeats use up none of them.
  std::ranges::sort(found, {}, &Answer::location);
  const auto [tail, end] = std::ranges::unique(found, {}, &Answer::location);
  found.erase(tail, end);
  std::vector<Answer> kept;
  std::map<Ipv4, std::size_t> per_sender;
  for (auto& answer : found) {
    if (kept.size() == max_locations) break;
    if (per_sender[answer.sender]++ >= max_locations_per_sender) continue;
    kept.push_back(std::move(answer));
  }
  return kept;
}

// get rethrows what its task threw; that task then adds nothing, so results can be shorter than
// tasks and positions need not match.
std::vector<std::optional<Renderer>> futures_join_all(std::vector<std::future<std::optional<Renderer>>> tasks) {
  std::vector<std::optional<Renderer>> results;
  for (auto& task : tasks) {
    try {
      results.push_back(task.get());
    } catch (...) {
    }
  }
  return results;
}

std::vector<Renderer> discover(std::chrono::milliseconds window) {
  const auto answers = search({std::string(media_renderer_target), std::string(zone_player_target)}, window);
  const auto client = control::make_client(description_timeout, description_cap);
  std::vector<std::future<std::optional<Renderer>>> tasks;
  for (const auto& answer : answers) {
    tasks.push_back(platform::runtime::run_blocking([client, location = answer.location]() -> std::optional<Renderer> {
      const auto text = get_text(client, location);
      if (!text) return std::nullopt;
      auto renderer = parse_description(*text, location);
      if (!renderer) log::debug("Lecteur réseau ignoré (description sans AVTransport) : {}", location);
      return renderer;
    }));
  }
  std::vector<Renderer> renderers;
  for (auto& result : futures_join_all(std::move(tasks))) {
    if (!result) continue;
    // The first record of an id wins, in the order of the locations.
    if (std::ranges::any_of(renderers, [&](const Renderer& r) { return r.id == result->id; })) continue;
    renderers.push_back(std::move(*result));
  }
  // Names are lower-cased once each, not per comparison; the stable sort leaves equal ones, such
  // as Salon and salon, in location order.
  std::vector<std::pair<std::string, Renderer>> keyed;
  for (auto& r : renderers) keyed.emplace_back(platform::icu::to_lower(r.name), std::move(r));
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, Renderer>::first);
  renderers.clear();
  for (auto& [key, r] : keyed) renderers.push_back(std::move(r));
  return renderers;
}

std::optional<Renderer> fetch(std::string_view location) {
  const auto address = http_ipv4(location);
  if (!address) return std::nullopt;
  const bool on_subnet = std::ranges::any_of(interfaces::usable(), [&](const interfaces::InterfaceAddress& a) {
    return a.netmask != 0 && (a.ip & a.netmask) == (address->host & a.netmask);
  });
  if (!on_subnet) return std::nullopt;
  const auto client = control::make_client(description_timeout, description_cap);
  const auto text = get_text(client, location);
  if (!text) return std::nullopt;
  return parse_description(*text, location);
}

}  // namespace kal::core::network_player::discovery
