/*
 * Turns typed addresses, description XML and Browse answers into the values the client works with.
 * A control URL takes two steps in parse_description: it is made absolute against the server's own
 * base, then rebased onto the location that really answered, since a server may name itself by a
 * host the client cannot reach. Unusable input gives an empty optional, a default or the unchanged
 * text, not an error message.
 */
#include "core/dlna_client/client_text.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/network_player/description.hpp"
#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dlna_client::client {
namespace {

namespace xml = helper::xml;
namespace discovery = network_player::discovery;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (platform::text::ascii_lower(a[i]) != platform::text::ascii_lower(b[i])) return false;
  return true;
}

// The host of a URL "scheme://[userinfo@]host[:port][/...]" made 127.0.0.1
// when it is exactly "localhost".
std::string local_host_as_ip(std::string url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const std::size_t authority = scheme_end + 3;
  std::size_t authority_end = url.find_first_of("/?#", authority);
  if (authority_end == std::string::npos) authority_end = url.size();
  std::size_t host = authority;
  // An "@" before the authority's start does not count, and the search begins at its end so that
  // one in the path is not taken for userinfo.
  if (const std::size_t at = url.rfind('@', authority_end); at != std::string::npos && at >= authority) host = at + 1;
  std::size_t host_end = url.find(':', host);
  // A ":" found past the authority belongs to the path or query, not to a port.
  if (host_end == std::string::npos || host_end > authority_end) host_end = authority_end;
  if (ascii_iequals(std::string_view(url).substr(host, host_end - host), "localhost"))
    url.replace(host, host_end - host, "127.0.0.1");
  return url;
}

// Lets a URL without a port compare equal to one that spells out the default: http alone and http
// with port 80 both give 80. Other schemes without a port give none.
std::optional<std::uint16_t> port_of(const boost::urls::url_view& u) {
  if (u.has_port()) return u.port_number();
  switch (u.scheme_id()) {
    case boost::urls::scheme::http:
    case boost::urls::scheme::ws:
      return 80;
    case boost::urls::scheme::https:
    case boost::urls::scheme::wss:
      return 443;
    case boost::urls::scheme::ftp:
      return 21;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> candidates(std::string_view address) {
  // Trailing slashes have to go before the length test below, or a bare "host/" would count as
  // having a path and lose its three standard locations.
  std::string_view trimmed = platform::text::trim(address);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string url(trimmed);
  if (url.find("://") == std::string::npos) url = "http://" + url;
  url = local_host_as_ip(std::move(url));
  const std::string origin(discovery::origin(url));
  // Anything beyond the origin is taken as the full description address, so nothing is appended to
  // it.
  if (url.size() > origin.size()) return {url};
  return {origin + "/rootDesc.xml", origin + "/description.xml", origin + "/DeviceDescription.xml"};
}

std::optional<Description> parse_description(std::string_view text, std::string_view location) {
  std::string base = xml::text(text, "URLBase").value_or("");
  // Without a URLBase, relative control URLs are resolved against the origin the description was
  // fetched from.
  if (base.empty()) base = std::string(discovery::origin(location));
  std::optional<std::string> control;
  for (const xml::Element& service : xml::tagged(text, "service")) {
    const std::string type = xml::text(service.inner, "serviceType").value_or("");
    // The version after the last colon is not looked at. A matching service without a controlURL
    // is passed over, and the search goes on with the next one.
    if (type.find(":ContentDirectory:") == std::string::npos) continue;
    if (auto url = xml::text(service.inner, "controlURL")) {
      control = std::move(url);
      break;
    }
  }
  if (!control) return std::nullopt;
  Description d;
  d.udn = xml::text(text, "UDN").value_or("");
  d.friendly_name = xml::text(text, "friendlyName").value_or("");
  if (d.friendly_name.empty()) d.friendly_name = "Serveur DLNA";
  d.model_name = xml::text(text, "modelName").value_or("");
  if (auto number = xml::text(text, "modelNumber"); number && !number->empty()) d.model_number = std::move(number);
  // The order matters: rebase leaves a relative URL alone, so resolve has to make it absolute
  // first.
  d.control_url = rebase(location, discovery::resolve(base, *control));
  return d;
}

std::string rebase(std::string_view base, std::string_view url) {
  // Only URLs with an authority have a host to give or replace. Checked
  // first: Boost.URL's parser asserts on some others ("a:?", non-ASCII).
  const auto hosted = [](std::string_view u) { return platform::text::is_visible_ascii(u) && u.find("://") != u.npos; };
  if (!hosted(base) || !hosted(url)) return std::string(url);
  const auto b = boost::urls::parse_uri(base);
  const auto u = boost::urls::parse_uri(url);
  if (!b || !u) return std::string(url);
  // A different port is taken as a different service, whose host must stay as given. Two unknown
  // default ports compare equal here.
  if (port_of(*b) != port_of(*u)) return std::string(url);
  if (!b->has_authority() || b->encoded_host().empty()) return std::string(url);
  // Returning early keeps the server's own spelling, which normalize below could alter.
  if (u->has_authority() && b->encoded_host() == u->encoded_host()) return std::string(url);
  if (!u->has_authority()) return std::string(url);
  boost::urls::url out(*u);
  try {
    // The host is copied in its encoded form, so its escapes are not encoded twice; if Boost.URL
    // throws, the URL is returned as it came.
    out.set_encoded_host(b->encoded_host());
  } catch (const std::exception&) {
    return std::string(url);
  }
  out.normalize();
  return std::string(out.buffer());
}

subsonic::client::ServerInfo info_of(const Description& description) {
  subsonic::client::ServerInfo info;
  info.server_type = "DLNA";
  info.server_version = description.model_number;
  info.display_name = description.friendly_name;
  if (!description.udn.empty()) info.unique_id = description.udn;
  return info;
}

std::optional<std::uint32_t> read_uint32(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value stays below 2^32 before the next multiplication and the
    // 64-bit sum cannot overflow. "4294967296" becomes 429496729 * 10 + 6 and is refused;
    // "4294967295" passes.
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t read_counter(std::string_view text) noexcept { return read_uint32(text).value_or(0); }

// Missing or malformed fields do not fail here: they read as empty text or 0, and a returned count
// of 0 ends the loop in Server::folders.
Page read_page(std::string_view body) {
  Page page;
  page.didl = xml::text(body, "Result").value_or("");
  page.returned = read_counter(xml::text(body, "NumberReturned").value_or(""));
  page.total = read_counter(xml::text(body, "TotalMatches").value_or(""));
  return page;
}

}  // namespace kal::core::dlna_client::client
