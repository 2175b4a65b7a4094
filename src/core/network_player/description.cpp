/*
 * Turns a device description and the address it was fetched from into a Renderer.
 * parse_description takes the IPv4 host from the location, picks the base for relative URLs and
 * hands each top device to find_renderer, which searches it and then its embedded devices. Control
 * and icon URLs are resolved against the base and kept only when they are http on that same host.
 * Details of the top device then complete or replace those of the renderer found.
 */
#include "core/network_player/description.hpp"

#include <charconv>

#include "helper/xml/xml.hpp"

namespace kal::core::network_player::discovery {
namespace {

namespace xml = helper::xml;

constexpr std::string_view fallback_name = "Lecteur réseau";

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// A resolved URL kept only when it is http on the description's host.
std::optional<std::string> kept(std::string_view base, std::string_view url, Ipv4 ip) {
  std::string absolute = resolve(base, url);
  if (!on_host(absolute, ip)) return std::nullopt;
  return absolute;
}

// Missing or malformed widths count as 0, so such an icon loses to one of the same format with a
// known width: "48px" gives 0, "+48" gives 48.
std::uint32_t width_of(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace

// Scheme, host and port without the trailing slash. The search starts after "://", whose own
// slashes would otherwise end it.
std::string_view origin(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t slash = url.find('/', from);
  return slash == std::string_view::npos ? url : url.substr(0, slash);
}

// Absolute URLs pass unchanged, a leading "/" replaces the base's whole path, and anything else
// replaces what follows its last slash: with the base path "/xml/desc.xml", "ctl" becomes
// "/xml/ctl". Dot segments such as "../" aren't collapsed.
std::string resolve(std::string_view base, std::string_view url) {
  if (starts_with(url, "http://") || starts_with(url, "https://")) return std::string(url);
  const std::string_view root = origin(base);
  std::string out(root);
  if (starts_with(url, "/")) {
    out += url;
    return out;
  }
  const std::string_view rest = base.substr(root.size());
  const std::size_t slash = rest.rfind('/');
  if (slash != std::string_view::npos) out += rest.substr(0, slash);
  out += '/';
  out += url;
  return out;
}

// Accepts only an IPv4 host with an optional port. A host name isn't looked up and gives nothing,
// as do https and any other scheme.
std::optional<HttpAddress> http_ipv4(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return std::nullopt;
  std::string_view authority = url.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User information may contain a colon itself, which would be taken below for the start of the
  // port.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  HttpAddress address;
  const std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port, 10);
    // The length limit also refuses zero-padded ports such as "000080"; the range test catches
    // five-digit values from 65536 up, before the cast to 16 bits could wrap them.
    if (digits.empty() || digits.size() > 5 || ec != std::errc() || end != digits.data() + digits.size() ||
        port == 0 || port > 65535)
      return std::nullopt;
    address.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  const auto host = parse_ipv4(authority);
  if (!host) return std::nullopt;
  address.host = *host;
  return address;
}

// Ports are not compared: a device may serve its control URLs on another port than its
// description.
bool on_host(std::string_view url, Ipv4 host) {
  const auto address = http_ipv4(url);
  return address && address->host == host;
}

// Reads one icon element; without a url there is nothing to show. The URL is only resolved here,
// and the caller checks its host.
std::optional<Icon> renderer_from(std::string_view icon, std::string_view base) {
  const auto url = xml::text(icon, "url");
  if (!url) return std::nullopt;
  const auto mime = xml::text(icon, "mimetype");
  return Icon{width_of(xml::text(icon, "width")), mime && mime->find("png") != std::string::npos,
              resolve(base, *url)};
}

std::optional<Renderer> find_renderer(std::string_view device, std::string_view base, Ipv4 ip) {
  // Embedded devices are cut out first, so that their type, services and icons aren't taken for
  // this device's own.
  const std::string own = xml::without(device, "deviceList");
  const auto type = xml::text(own, "deviceType");
  if (type && type->find(":MediaRenderer:") != std::string::npos) {
    Renderer found;
    for (const auto& service : xml::tagged(own, "service")) {
      const auto control = xml::text(service.inner, "controlURL");
      if (!control) continue;
      const auto service_type = xml::text(service.inner, "serviceType");
      if (!service_type) continue;
      // The AVTransport URL is a plain string in Renderer while the other two are optional, so it
      // passes through av to share the assignment below.
      std::optional<std::string>* field = nullptr;
      std::optional<std::string> av;
      if (service_type->find(":AVTransport:") != std::string::npos) {
        field = &av;
      } else if (service_type->find(":RenderingControl:") != std::string::npos) {
        field = &found.rendering_control_url;
      } else if (service_type->find(":ConnectionManager:") != std::string::npos) {
        field = &found.connection_manager_url;
      } else {
        continue;
      }
      *field = kept(base, *control, ip);
      // A URL that kept refused becomes an empty string, which the test before the return treats
      // as no AVTransport.
      if (field == &av) found.av_transport_url = av.value_or("");
    }
    std::optional<Icon> best;
    for (const auto& element : xml::tagged(own, "icon")) {
      auto icon = renderer_from(element.inner, base);
      if (!icon || !on_host(icon->url, ip)) continue;
      // PNG outranks width: a PNG of 48 beats a JPEG of 120, as the pairs compare the flag first.
      // On a full tie the later icon wins.
      if (!best || std::pair(icon->png, icon->width) >= std::pair(best->png, best->width)) best = std::move(icon);
    }
    if (best) found.icon_url = std::move(best->url);
    found.id = xml::text(own, "UDN").value_or("");
    found.name = xml::text(own, "friendlyName").value_or(std::string(fallback_name));
    found.manufacturer = xml::text(own, "manufacturer").value_or("");
    found.model = xml::text(own, "modelName").value_or("");
    found.ip = ip;
    // An id and an AVTransport URL are the minimum. A MediaRenderer lacking either is passed over,
    // and the search goes on among its embedded devices.
    if (!found.id.empty() && !found.av_transport_url.empty()) return found;
  }
  const auto list = xml::first(device, "deviceList");
  if (!list) return std::nullopt;
  // Each child is searched down to its own embedded devices before the next one, and the first
  // renderer found ends the search.
  for (const auto& child : xml::tagged(*list, "device")) {
    if (auto found = find_renderer(child.inner, base, ip)) return found;
  }
  return std::nullopt;
}

// The location must name its host as an IPv4 address, since the URLs are compared with it;
// otherwise there is no result.
std::optional<Renderer> parse_description(std::string_view text, std::string_view location) {
  std::string_view host = origin(location);
  if (const std::size_t scheme = host.rfind("://"); scheme != std::string_view::npos)
    host = host.substr(scheme + 3);
  host = host.substr(0, host.find(':'));
  const auto ip = parse_ipv4(host);
  if (!ip) return std::nullopt;

  std::string base(origin(location));
  if (const auto url_base = xml::text(text, "URLBase"); url_base && !url_base->empty()) {
    // A URLBase on another host is ignored, and the location's origin stays the base. Relative
    // URLs then start at the root, not in the description's folder.
    if (on_host(*url_base, *ip)) base = *url_base;
  }

  for (const auto& root : xml::tagged(text, "device")) {
    auto found = find_renderer(root.inner, base, *ip);
    if (!found) continue;
    // The renderer may be an embedded device, so the top device is read again for what it alone
    // may carry: the room name, the zone service, and a maker or model the renderer lacks.
    const std::string own = xml::without(root.inner, "deviceList");
    // A room name replaces the friendlyName, or the fallback, that find_renderer set.
    if (auto room = xml::text(own, "roomName"); room && !room->empty()) found->name = std::move(*room);
    for (const auto& service : xml::tagged(own, "service")) {
      const auto service_type = xml::text(service.inner, "serviceType");
      if (!service_type || service_type->find(":ZoneGroupTopology:") == std::string::npos) continue;
      const auto control = xml::text(service.inner, "controlURL");
      if (!control) continue;
      found->zone_group_topology_url = kept(base, *control, *ip);
      // The first such service with a controlURL decides, even when kept refuses its URL and the
      // field stays empty.
      break;
    }
    if (found->manufacturer.empty()) found->manufacturer = xml::text(own, "manufacturer").value_or("");
    if (found->model.empty()) found->model = xml::text(own, "modelName").value_or("");
    found->location = std::string(location);
    return found;
  }
  return std::nullopt;
}

}  // namespace kal::core::network_player::discovery
