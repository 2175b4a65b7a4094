#pragma once
// UPnP device descriptions read into renderer records: the device of the
// tree that is a media renderer with an AVTransport, its absolute control
// URLs, its best icon, a Sonos player's room name and group service. A
// tolerant text scan. Every URL kept is http on the description's own host;
// any other is left out. Pure, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/network_player/interfaces.hpp"

namespace kal::core::network_player {

// One discovered renderer; two records are the same device when their ids are equal.
struct Renderer {
  std::string id;  // the renderer device's UDN
  std::string name;
  std::string manufacturer;
  std::string model;
  std::string location;  // the description URL it was read from
  std::string av_transport_url;
  std::optional<std::string> icon_url;
  std::optional<std::string> rendering_control_url;
  std::optional<std::string> connection_manager_url;
  std::optional<std::string> zone_group_topology_url;  // Sonos players
  Ipv4 ip = 0;                                          // the location's host

  bool operator==(const Renderer&) const = default;
};

namespace discovery {

// The renderer of a description read from `location`: nothing when it
// holds none, or when the location's host is not a dotted IPv4 address.
std::optional<Renderer> parse_description(std::string_view text, std::string_view location);

// The first media renderer with a UDN and an AVTransport in `device` (one
// device element) or below it; its location empty and no group service.
std::optional<Renderer> find_renderer(std::string_view device, std::string_view base, Ipv4 ip);

struct Icon {
  std::uint32_t width = 0;
  bool png = false;
  std::string url;  // absolute
};
// One icon element; nothing when it has no url.
std::optional<Icon> renderer_from(std::string_view icon, std::string_view base);

// Scheme and authority: "http://10.0.0.5:80/a/b" → "http://10.0.0.5:80".
std::string_view origin(std::string_view url);
// `url` made absolute against `base` (only "http://" and "https://" count
// as absolute, case-sensitively).
std::string resolve(std::string_view base, std::string_view url);

// The host and port of a URL "http://{dotted IPv4}[:{port}]{/...}"
// (no user info); nothing for any other.
struct HttpAddress {
  Ipv4 host = 0;
  std::uint16_t port = 80;
};
std::optional<HttpAddress> http_ipv4(std::string_view url);
// Whether `url` is http on `host` (any port).
bool on_host(std::string_view url, Ipv4 host);

}  // namespace discovery
}  // namespace kal::core::network_player
