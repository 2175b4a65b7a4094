// The renderer control point's pure rules as tables: SSDP answers, the URL
// rules, device descriptions (hand-made and gmediarender's own), SOAP
// envelopes and requests, the answer readers, seek targets, DIDL-Lite
// documents and the Sonos group walk.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/network_player/control.hpp"
#include "core/network_player/description.hpp"
#include "core/network_player/didl.hpp"
#include "core/network_player/interfaces.hpp"
#include "core/network_player/search.hpp"
#include "core/network_player/sonos.hpp"
#include "platform/curl/client.hpp"
#include "support/process.hpp"

namespace kal::core::network_player {

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in Renderer's own
// namespace and outside the unnamed one below. When a comparison of renderers fails, both values
// go through it. It writes the fields by hand: a field that is compared but not written here would
// show up as two identical texts in a failure message.
void PrintTo(const Renderer& r, std::ostream* os) {
  // Keeps an unset URL apart from one that is set but empty: the first prints as (none), the
  // second as two quotes. The tables below rely on that difference.
  const auto opt = [](const std::optional<std::string>& s) {
    return s ? "\"" + *s + "\"" : std::string("(none)");
  };
  *os << "{id \"" << r.id << "\", name \"" << r.name << "\", manufacturer \"" << r.manufacturer
      << "\", model \"" << r.model << "\", location \"" << r.location << "\", av \"" << r.av_transport_url
      << "\", icon " << opt(r.icon_url) << ", rc " << opt(r.rendering_control_url) << ", cm "
      << opt(r.connection_manager_url) << ", zgt " << opt(r.zone_group_topology_url) << ", ip "
      << ipv4_text(r.ip) << "}";
}

}  // namespace kal::core::network_player

namespace {

namespace np = kal::core::network_player;
namespace discovery = kal::core::network_player::discovery;
namespace control = kal::core::network_player::control;
namespace didl = kal::core::network_player::didl;
namespace sonos = kal::core::network_player::sonos;

// The optional is dereferenced without a check, so the text must be an address that parse_ipv4
// accepts. Use it for literals in the tables only, never for input under test.
np::Ipv4 ip(const char* text) {
  return *np::parse_ipv4(text);
}

// The targets come from the library, while the expected texts below spell the URNs out. A changed
// constant therefore fails a test instead of changing both sides together.
constexpr std::string_view renderer_target = discovery::media_renderer_target;
constexpr std::string_view zone_player_target = discovery::zone_player_target;

// ---------------------------------------------------------------- SSDP

TEST(RendererSearch, RequestIsFiveLinesAndAnEmptyOne) {
  // The line ends are CR LF and the last header is followed by an empty line, which ends the
  // request. The quotes around ssdp:discover are part of the header's value. The comparison is of
  // the whole text, so header order and blanks count too.
  EXPECT_EQ(discovery::search_request(renderer_target),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
            "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n");
}

TEST(RendererSearch, AnswersGiveTheirLocation) {
  // Both targets are passed for every row, so an answer counts when its ST equals either of them.
  // That is why a renderer row and a zone player row can share one table.
  const std::vector<std::string> targets{std::string(renderer_target), std::string(zone_player_target)};
  const std::string loc = "http://10.0.0.5:49494/description.xml";
  struct Case {
    const char* what;
    std::string datagram;
    // Unset means the datagram is refused as a whole; there is no partial answer.
    std::optional<std::string> location;
  };
  // The rows fix these rules. The first line must contain 200 somewhere, so "XYZ/9 2000" passes
  // while a 200 in a later header does not help. Each other line is split at its first colon, and
  // name and value are trimmed. Names and the ST value ignore case, but the ST must match in full:
  // MediaRenderer:12 begins with a target and is still refused. A repeated header overwrites the
  // earlier one, for ST as well as LOCATION. An empty line does not end the reading, so a LOCATION
  // after it still counts.
  const Case cases[] = {
      {"renderer",
       "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: " + loc + "\r\n\r\n",
       loc},
      {"zone player",
       "HTTP/1.1 200 OK\r\nLOCATION: " + loc + "\r\nST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n\r\n",
       loc},
      {"other target",
       "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\nLOCATION: " + loc + "\r\n\r\n",
       std::nullopt},
      {"longer target",
       "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:12\r\nLOCATION: " + loc + "\r\n\r\n",
       std::nullopt},
      {"no ST", "HTTP/1.1 200 OK\r\nLOCATION: " + loc + "\r\nUSN: uuid:x\r\n\r\n", std::nullopt},
      {"upper-case ST",
       "HTTP/1.1 200 OK\r\nST: URN:SCHEMAS-UPNP-ORG:DEVICE:MEDIARENDERER:1\r\nLOCATION: " + loc + "\r\n",
       loc},
      {"header names in any case",
       "HTTP/1.1 200 OK\r\nst: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLocation: " + loc + "\r\n",
       loc},
      {"lower-case location",
       "HTTP/1.1 200 OK\r\nlocation: " + loc + "\r\nSt: " + std::string(zone_player_target), loc},
      {"values and names trimmed",
       "HTTP/1.1 200 OK\r\n  ST \t:   urn:schemas-upnp-org:device:MediaRenderer:1 \t\r\nLOCATION:\t " + loc +
           "  \r\n",
       loc},
      {"no blank after the colon",
       "HTTP/1.1 200 OK\r\nST:urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION:" + loc + "\r\n", loc},
      {"LF only",
       "HTTP/1.1 200 OK\nST: urn:schemas-upnp-org:device:MediaRenderer:1\nLOCATION: " + loc + "\n\n", loc},
      {"mixed line ends",
       "HTTP/1.1 200 OK\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: " + loc + "\n", loc},
      {"status not 200",
       "HTTP/1.1 404 Not Found\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: " + loc +
           "\r\n",
       std::nullopt},
      {"NOTIFY",
       "NOTIFY * HTTP/1.1\r\nNT: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: " + loc + "\r\n",
       std::nullopt},
      {"200 anywhere in the first line",
       "XYZ/9 2000\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: " + loc + "\r\n", loc},
      {"200 only on a later line",
       "HTTP/1.1 302 Found\r\nX: 200\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: " + loc +
           "\r\n",
       std::nullopt},
      {"empty", "", std::nullopt},
      {"status line only", "HTTP/1.1 200 OK", std::nullopt},
      {"no LOCATION", "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n",
       std::nullopt},
      {"later LOCATION wins",
       "HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.9/a.xml\r\nST: "
       "urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
       "LOCATION: " +
           loc + "\r\n",
       loc},
      {"last ST decides (no)",
       "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: " + loc +
           "\r\nST: upnp:rootdevice\r\n",
       std::nullopt},
      {"last ST decides (yes)",
       "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: " + loc +
           "\r\nST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n",
       loc},
      {"lines without a colon skipped",
       "HTTP/1.1 200 OK\r\ngarbage\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\nLOCATION: " +
           loc + "\r\n",
       loc},
      {"split at the first colon only",
       "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: "
       "http://10.0.0.5:80/x:y\r\n",
       "http://10.0.0.5:80/x:y"},
      {"name must be exactly location",
       "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nX-LOCATION: " + loc + "\r\n",
       std::nullopt},
  };
  // The label in the first field is what identifies a row when it fails, as the datagrams look
  // much alike.
  for (const auto& c : cases)
    EXPECT_EQ(discovery::parse_search_response(c.datagram, targets), c.location) << c.what;
  // No targets: nothing matches.
  EXPECT_EQ(discovery::parse_search_response(cases[0].datagram, {}), std::nullopt);
}

// ---------------------------------------------------------------- URL rules

TEST(RendererUrls, OriginAndResolve) {
  const std::pair<std::string, std::string> origins[] = {
      {"http://192.168.1.20:1400/xml/device_description.xml", "http://192.168.1.20:1400"},
      {"http://10.0.0.7", "http://10.0.0.7"},
      {"http://10.0.0.7/", "http://10.0.0.7"},
      {"https://h:8443/a/b?c", "https://h:8443"},
      {"http://a/b://c/d", "http://a"},
      {"10.0.0.7/a/b", "10.0.0.7"},
      {"/a/b", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : origins) EXPECT_EQ(discovery::origin(url), origin) << url;

  struct Case {
    std::string base, url, resolved;
  };
  // The file sits in a directory, /dev/, so that a path relative to the document and one relative
  // to the host give different results.
  const std::string desc = "http://10.0.0.5:49152/dev/desc.xml";
  const Case cases[] = {
      {desc, "ctl/avt", "http://10.0.0.5:49152/dev/ctl/avt"},
      {desc, "/ctl/avt", "http://10.0.0.5:49152/ctl/avt"},
      {desc, "", "http://10.0.0.5:49152/dev/"},
      {desc, "http://10.0.0.9:1400/x", "http://10.0.0.9:1400/x"},
      {desc, "https://10.0.0.9/x", "https://10.0.0.9/x"},
      {desc, "HTTP://10.0.0.9/x", "http://10.0.0.5:49152/dev/HTTP://10.0.0.9/x"},
      {desc, "../x", "http://10.0.0.5:49152/dev/../x"},
      {"http://10.0.0.5:49152", "ctl/avt", "http://10.0.0.5:49152/ctl/avt"},
      {"http://10.0.0.5:49152", "", "http://10.0.0.5:49152/"},
      {"http://10.0.0.5:49152", "/ctl/avt", "http://10.0.0.5:49152/ctl/avt"},
      {"http://192.168.1.30:9000/", "AVTransport/ctrl", "http://192.168.1.30:9000/AVTransport/ctrl"},
      {"http://10.0.0.5/a/b/c.xml", "d", "http://10.0.0.5/a/b/d"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(discovery::resolve(c.base, c.url), c.resolved) << c.base << " + " << c.url;
}

TEST(RendererUrls, HttpOnAnIpv4Host) {
  struct Case {
    const char* url;
    // Host text and port, or unset when the URL must be refused. The host is kept as text and
    // turned into an address only in the comparison.
    std::optional<std::pair<const char*, std::uint16_t>> address;
  };
  // A URL passes only with lower-case http, four plain decimal octets and a port from 1 to 65535.
  // No port means 80, but a colon with nothing after it is refused. Leading zeros are fine in a
  // port ("0080" is 80) and not in an octet ("010" could be read as octal). A number too long for
  // a port is refused and not cut down. Anything with an @ is refused, because the text before it
  // looks like a host while the request would go to the one after it. The row with two backslashes
  // holds a single one at run time.
  const Case cases[] = {
      {"http://10.0.0.5:49494/description.xml", {{"10.0.0.5", 49494}}},
      {"http://192.168.1.30/desc.xml", {{"192.168.1.30", 80}}},
      {"http://10.0.0.5:1400/", {{"10.0.0.5", 1400}}},
      {"http://10.0.0.5:65535/x", {{"10.0.0.5", 65535}}},
      {"http://10.0.0.5", {{"10.0.0.5", 80}}},
      {"http://10.0.0.5?x=1", {{"10.0.0.5", 80}}},
      {"http://10.0.0.5:8080#f", {{"10.0.0.5", 8080}}},
      {"http://10.0.0.5:0080/x", {{"10.0.0.5", 80}}},
      {"http://10.0.0.5:0/x", std::nullopt},
      {"http://10.0.0.5:/x", std::nullopt},
      {"HTTP://10.0.0.5/desc.xml", std::nullopt},
      {"http://10.0.0.5\\@10.0.0.6/x", std::nullopt},
      {"http://10.0.0.5 /x", std::nullopt},
      {"https://10.0.0.5/desc.xml", std::nullopt},
      {"ftp://10.0.0.5/desc.xml", std::nullopt},
      {"http://renderer.local:8080/desc.xml", std::nullopt},
      {"http://[fe80::1]:80/desc.xml", std::nullopt},
      {"http://192.168.1/desc.xml", std::nullopt},
      {"http://010.0.0.5/desc.xml", std::nullopt},
      {"http://10.0.0.5.evil.example/x", std::nullopt},
      {"http://user@10.0.0.5/x", std::nullopt},
      {"http://10.0.0.6@10.0.0.5/x", std::nullopt},
      {"http://10.0.0.5:80@10.0.0.6/x", std::nullopt},
      {"http://10.0.0.5:65536/x", std::nullopt},
      {"http://10.0.0.5:99999999999/x", std::nullopt},
      {"http://10.0.0.5:80a/x", std::nullopt},
      {"http://10.0.0.5:-1/x", std::nullopt},
      {"http:///x", std::nullopt},
      {"http://", std::nullopt},
      {"/upnp/control", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = discovery::http_ipv4(c.url);
    // This has to be an ASSERT: the block below dereferences c.address on the strength of got
    // alone. A mismatch ends the whole test, so the tables further down are not run either.
    ASSERT_EQ(got.has_value(), c.address.has_value()) << c.url;
    if (got) {
      EXPECT_EQ(got->host, ip(c.address->first)) << c.url;
      EXPECT_EQ(got->port, c.address->second) << c.url;
    }
  }

  // Shared by the two tables below, which put the same kind of question to on_host and to
  // location_from.
  struct OnHost {
    const char* url;
    const char* host;
    bool on;
  };
  // Only the address is compared, so another port or no port is still on the host. Whatever
  // http_ipv4 refuses above is on no host at all: https fails even with the right address, and so
  // do both orders of two addresses around an @. Names are not looked up, so localhost is not
  // 127.0.0.1.
  const OnHost hosts[] = {
      {"http://10.0.0.5:1400/MediaRenderer/AVTransport/Control", "10.0.0.5", true},
      {"http://10.0.0.5:9000/other-port", "10.0.0.5", true},
      {"http://10.0.0.5/no-port", "10.0.0.5", true},
      {"http://10.0.0.6:1400/x", "10.0.0.5", false},
      {"https://10.0.0.5:1400/x", "10.0.0.5", false},
      {"http://10.0.0.6@10.0.0.5/x", "10.0.0.5", false},
      {"http://10.0.0.5@10.0.0.6/x", "10.0.0.5", false},
      {"http://localhost/x", "127.0.0.1", false},
      {"/x", "10.0.0.5", false},
  };
  for (const auto& c : hosts)
    EXPECT_EQ(discovery::on_host(c.url, ip(c.host)), c.on) << c.url << " on " << c.host;

  // A LOCATION counts only from the host that sent it.
  const OnHost locations[] = {
      {"http://10.0.0.5:49494/description.xml", "10.0.0.5", true},
      {"http://10.0.0.5/description.xml", "10.0.0.5", true},
      {"http://10.0.0.5:49494/description.xml", "10.0.0.6", false},
      {"https://10.0.0.5/description.xml", "10.0.0.5", false},
      {"http://renderer.local/description.xml", "10.0.0.5", false},
      {"http://user:pw@10.0.0.5/description.xml", "10.0.0.5", false},
      {"http://10.0.0.6@10.0.0.5/description.xml", "10.0.0.5", false},
      {"http://10.0.0.5@10.0.0.6/description.xml", "10.0.0.5", false},
      {"http://10.0.0.5:70000/description.xml", "10.0.0.5", false},
      {"", "10.0.0.5", false},
  };
  // Here c.host plays the sender of the answer, not a host taken from the URL. The port again
  // makes no difference, as the sender's port and the description's port need not agree.
  for (const auto& c : locations)
    EXPECT_EQ(discovery::location_from(c.url, ip(c.host)), c.on) << c.url << " from " << c.host;
}

// ---------------------------------------------------------------- descriptions

std::string service(std::string_view type, std::string_view control) {
  // Both values are pasted in without escaping, so they must already be valid XML text. The type
  // carries its version, as in "AVTransport:1", which lets a case ask for a second version of a
  // service.
  return "<service><serviceType>urn:schemas-upnp-org:service:" + std::string(type) +
         "</serviceType><serviceId>urn:upnp-org:serviceId:x</serviceId><controlURL>" + std::string(control) +
         "</controlURL></service>";
}

// Puts the given elements straight under the root, so a case can pass several devices or a URLBase
// in front of them. The device namespace is the default one, which is why the elements have no
// prefix.
std::string root(std::string_view inside) {
  return "<?xml version=\"1.0\"?>\n<root "
         "xmlns=\"urn:schemas-upnp-org:device-1-0\">\n<specVersion><major>1</major>"
         "<minor>0</minor></specVersion>\n" +
         std::string(inside) + "\n</root>\n";
}

// An empty argument leaves its element out altogether; it does not write an empty one. So an icon
// with an empty url argument has no url element, and one with an empty width has no width. Height
// and depth are the same for every icon and so cannot affect which one is picked.
std::string icon(std::string_view mime, std::string_view width, std::string_view url) {
  std::string out = "<icon>";
  if (!mime.empty()) out += "<mimetype>" + std::string(mime) + "</mimetype>";
  if (!width.empty()) out += "<width>" + std::string(width) + "</width>";
  out += "<height>48</height><depth>24</depth>";
  if (!url.empty()) out += "<url>" + std::string(url) + "</url>";
  return out + "</icon>";
}

// A plain renderer at 192.168.1.30:49152 with its three services.
std::string plain_device(std::string_view extra) {
  // Many cases below edit this text with find and replace, using lengths counted by hand, such as
  // 7 for Kitchen. A changed value here needs those lengths changed too, and each searched text
  // has to stay the first match. The extra elements go between the UDN and the service list and
  // are used for icon lists.
  return "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>Kitchen"
         "</friendlyName><manufacturer>Acme</manufacturer><modelName>R1</modelName><UDN>uuid:plain-1</UDN>" +
         std::string(extra) + "<serviceList>" + service("AVTransport:1", "/avt") +
         service("RenderingControl:1", "/rc") + service("ConnectionManager:1", "/cm") +
         "</serviceList></device>";
}

np::Renderer plain_renderer(std::string_view origin = "http://192.168.1.30:49152") {
  np::Renderer r;
  r.id = "uuid:plain-1";
  r.name = "Kitchen";
  r.manufacturer = "Acme";
  r.model = "R1";
  r.location = "http://192.168.1.30:49152/desc.xml";
  r.av_transport_url = std::string(origin) + "/avt";
  r.rendering_control_url = std::string(origin) + "/rc";
  r.connection_manager_url = std::string(origin) + "/cm";
  r.ip = ip("192.168.1.30");
  return r;
}

TEST(RendererDescription, HandMadeDescriptions) {
  const std::string plain_loc = "http://192.168.1.30:49152/desc.xml";
  struct Case {
    const char* what;
    std::string text;
    std::string location;
    // Unset means the whole description is refused. A description with a single unusable optional
    // URL still gives a renderer, with that URL unset.
    std::optional<np::Renderer> expected;
  };
  // Filled block by block and not written as one table, because most cases are small edits of a
  // shared text and of the expected renderer that goes with it.
  std::vector<Case> cases;

  {
    const std::string sonos_loc = "http://192.168.1.20:1400/xml/device_description.xml";
    // A zone player whose renderer is an embedded device, with decoys around it. The server's
    // AVTransport comes before the renderer's and must not be taken. The group service stands
    // three times in the root: without a controlURL, with the right one, and with /Later. The
    // embedded renderer has a room name and a group service of its own, and both must be ignored.
    const std::string text = root(
        "<device><deviceType>urn:schemas-upnp-org:device:ZonePlayer:1</deviceType>"
        "<friendlyName>192.168.1.20 - Sonos One</friendlyName><manufacturer>Sonos, Inc.</manufacturer>"
        "<modelName>Sonos One</modelName><roomName>Salon</roomName><UDN>uuid:RINCON_000E58A0B1C201400</UDN>"
        "<serviceList>" +
        service("AlarmClock:1", "/AlarmClock/Control") +
        "<service><serviceType>urn:schemas-upnp-org:service:ZoneGroupTopology:1</serviceType></service>" +
        service("ZoneGroupTopology:1", "/ZoneGroupTopology/Control") +
        service("ZoneGroupTopology:1", "/Later") +
        "</serviceList><deviceList>"
        "<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
        "<UDN>uuid:RINCON_000E58A0B1C201400_MS</UDN><serviceList>" +
        service("AVTransport:1", "/MediaServer/AVTransport/Control") +
        "</serviceList></device>"
        "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
        "<friendlyName>Salon - Sonos One Media Renderer</friendlyName><roomName>Not here</roomName>"
        "<UDN>uuid:RINCON_000E58A0B1C201400_MR</UDN><serviceList>" +
        service("RenderingControl:1", "/MediaRenderer/RenderingControl/Control") +
        service("ConnectionManager:1", "/MediaRenderer/ConnectionManager/Control") +
        service("AVTransport:1", "/MediaRenderer/AVTransport/Control") +
        service("ZoneGroupTopology:1", "/MediaRenderer/ZoneGroupTopology/Control") +
        "</serviceList></device></deviceList></device>");
    // The result is put together from two devices. The id and the three control URLs come from the
    // embedded renderer. The room name and the group service come from the root, and so do
    // manufacturer and model, which the embedded renderer does not give.
    np::Renderer r;
    r.id = "uuid:RINCON_000E58A0B1C201400_MR";
    r.name = "Salon";
    r.manufacturer = "Sonos, Inc.";
    r.model = "Sonos One";
    r.location = sonos_loc;
    r.av_transport_url = "http://192.168.1.20:1400/MediaRenderer/AVTransport/Control";
    r.rendering_control_url = "http://192.168.1.20:1400/MediaRenderer/RenderingControl/Control";
    r.connection_manager_url = "http://192.168.1.20:1400/MediaRenderer/ConnectionManager/Control";
    // The first group service of the root that has a controlURL wins: the entry without one is
    // passed over and /Later comes too late. For AVTransport it is the other way round, as the
    // last usable entry wins there.
    r.zone_group_topology_url = "http://192.168.1.20:1400/ZoneGroupTopology/Control";
    r.ip = ip("192.168.1.20");
    cases.push_back({"sonos", text, sonos_loc, r});

    // The root's room name, but an empty one: the renderer's friendly name.
    std::string empty_room = text;
    // The closing tag is part of the searched text so that only the room name is hit and not the
    // friendly name that starts with Salon. Five characters go, which leaves an empty roomName
    // element in the root.
    empty_room.replace(empty_room.find("Salon</roomName>"), 5, "");
    r.name = "Salon - Sonos One Media Renderer";
    cases.push_back({"empty roomName", empty_room, sonos_loc, r});

    // A group service elsewhere than on this host: no group service.
    std::string off_zgt = text;
    // Swapping the one leading slash for an origin turns the path into an absolute URL on
    // 192.168.1.21. The first match is the root's entry; the renderer's own path, which contains
    // the same text, comes later and stays untouched.
    off_zgt.replace(off_zgt.find("/ZoneGroupTopology/Control"), 1, "http://192.168.1.21:1400/");
    // The fallback entry is spoilt as well, this time with the right address but https. Otherwise
    // a reader that moved on to the next entry would still find a group service.
    off_zgt.replace(off_zgt.find("/Later"), 1, "https://192.168.1.20:1400/");
    // The expected renderer is reused from case to case, so the name changed for the empty room
    // has to be put back.
    r.name = "Salon";
    r.zone_group_topology_url.reset();
    cases.push_back({"off-host group service", off_zgt, sonos_loc, r});
  }
  {
    // A renderer two lists deep under a root that is no renderer; a root
    // renderer without AVTransport passes its embedded one on.
    const std::string deep = plain_device("");
    // Three devices inside each other: Box is no renderer, Outer is one but has no AVTransport,
    // and the plain device has everything. The expected result is exactly the plain renderer, so
    // neither BoxCo nor the outer RenderingControl may leak into it. It also shows that a device's
    // own manufacturer goes before the root's.
    const std::string nested = root(
        "<device><deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType><friendlyName>Box</friendlyName>"
        "<manufacturer>BoxCo</manufacturer><UDN>uuid:box</UDN><deviceList>"
        "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><UDN>uuid:outer</UDN>"
        "<friendlyName>Outer</friendlyName><serviceList>" +
        service("RenderingControl:1", "/outer-rc") + "</serviceList><deviceList>" + deep +
        "</deviceList></device></deviceList></device>");
    cases.push_back({"nested renderers", nested, plain_loc, plain_renderer()});

    np::Renderer first = plain_renderer();
    first.id = "uuid:first";
    std::string two_roots = plain_device("");
    // The two devices differ in their UDN alone, so the id in the result tells which one was
    // taken. The 12 is the length of "uuid:plain-1".
    two_roots.replace(two_roots.find("uuid:plain-1"), 12, "uuid:first");
    cases.push_back({"first top-level renderer", root(two_roots + plain_device("")), plain_loc, first});
    // Top-level devices are tried in order, and one that is no renderer does not end the search.
    cases.push_back({"second top-level device",
                     root("<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
                          "<UDN>uuid:server</UDN></device>" +
                          plain_device("")),
                     plain_loc, plain_renderer()});
    // Elements are matched by their local name, so a prefix on every one of them makes no
    // difference. The device has no names at all, which gives the default name and an empty
    // manufacturer and model. The expected renderer is written by position, so it depends on the
    // order of Renderer's fields: after the AVTransport URL come four optional URLs, then the
    // address.
    cases.push_back(
        {"prefixed elements",
         "<u:root xmlns:u=\"urn:schemas-upnp-org:device-1-0\"><u:device><u:deviceType>"
         "urn:schemas-upnp-org:device:MediaRenderer:1</u:deviceType><u:UDN>uuid:p</u:UDN><u:serviceList>"
         "<u:service><u:serviceType>urn:schemas-upnp-org:service:AVTransport:1</u:serviceType>"
         "<u:controlURL>/avt</u:controlURL></u:service></u:serviceList></u:device></u:root>",
         plain_loc,
         np::Renderer{"uuid:p", "Lecteur réseau", "", "", plain_loc, "http://192.168.1.30:49152/avt",
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, ip("192.168.1.30")}});
  }
  {
    std::string no_udn = plain_device("");
    // Takes out the whole element, 23 characters. Without a UDN there is nothing to use as the
    // renderer's id, so the device is refused even though its services are complete.
    no_udn.replace(no_udn.find("<UDN>uuid:plain-1</UDN>"), 23, "");
    cases.push_back({"no UDN", root(no_udn), plain_loc, std::nullopt});
    // Having an AVTransport service is not enough; the device type must be a media renderer too.
    cases.push_back({"no media renderer",
                     root("<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
                          "<UDN>uuid:s</UDN><serviceList>" +
                          service("AVTransport:1", "/avt") + "</serviceList></device>"),
                     plain_loc, std::nullopt});
    std::string no_avt = plain_device("");
    // Same length, but the colon after the name becomes an X, so the type now ends in
    // "AVTransportX1". A match on the bare word AVTransport would still take it.
    no_avt.replace(no_avt.find(":AVTransport:"), 13, ":AVTransportX");
    cases.push_back({"no AVTransport", root(no_avt), plain_loc, std::nullopt});
    cases.push_back({"not XML", "HTTP/1.1 200 OK\r\n\r\n<html>", plain_loc, std::nullopt});
  }
  {
    // The description is a good one in this case and the next two; only the location is unusable.
    // Without an IPv4 address in it there is no host the control URLs could be checked against.
    cases.push_back(
        {"host-name location", root(plain_device("")), "http://renderer.local:8080/desc.xml", std::nullopt});
    cases.push_back(
        {"IPv6 location", root(plain_device("")), "http://[fe80::1]:8080/desc.xml", std::nullopt});
    cases.push_back({"short address", root(plain_device("")), "http://192.168.1/desc.xml", std::nullopt});
    // With no port in the location the resolved URLs have none either; the default 80 is not
    // written into them.
    np::Renderer no_port = plain_renderer("http://192.168.1.30");
    no_port.location = "http://192.168.1.30/desc.xml";
    cases.push_back({"location without port", root(plain_device("")), no_port.location, no_port});
    // https on the location's own host: none of its URLs is http.
    cases.push_back(
        {"https location", root(plain_device("")), "https://192.168.1.30/desc.xml", std::nullopt});
  }
  {
    // The AVTransport path is made relative here, so its result shows which base was used and not
    // just which origin. plain_device is called twice on purpose: one copy is edited and the
    // other, with the same text, gives the position to edit.
    const auto with_base = [](std::string_view base) {
      return root("<URLBase>" + std::string(base) + "</URLBase>" +
                  plain_device("").replace(plain_device("").find("/avt"), 4, "AVTransport/ctrl"));
    };
    // A usable URLBase moves all three control URLs to port 9000, those with a leading slash as
    // well. The location stays the address the description was read from.
    np::Renderer based = plain_renderer("http://192.168.1.30:9000");
    based.location = plain_loc;
    based.av_transport_url = "http://192.168.1.30:9000/AVTransport/ctrl";
    cases.push_back({"URLBase", with_base("http://192.168.1.30:9000/"), plain_loc, based});
    // Expected whenever the URLBase is not used: the location takes its place, and
    // "AVTransport/ctrl" lands beside desc.xml on port 49152. An empty base, another host, a host
    // name and https all end here. A bad base is ignored and does not cost the renderer.
    np::Renderer own = plain_renderer();
    own.av_transport_url = "http://192.168.1.30:49152/AVTransport/ctrl";
    cases.push_back({"empty URLBase", with_base(""), plain_loc, own});
    cases.push_back({"off-host URLBase", with_base("http://10.9.9.9:9000/"), plain_loc, own});
    cases.push_back({"host-name URLBase", with_base("http://renderer.local:9000/"), plain_loc, own});
    cases.push_back({"https URLBase", with_base("https://192.168.1.30:9000/"), plain_loc, own});
  }
  {
    np::Renderer r = plain_renderer();
    // PNG goes first, then the greater width, and on equal width the later icon. Of the five icons
    // the JPEG loses by type, the 48 by width, and the 500 is out because it has no url. The two
    // PNGs of width 120 tie, so d.png wins over c.png. Its path has no leading slash and is
    // resolved against the location.
    r.icon_url = "http://192.168.1.30:49152/icons/d.png";
    cases.push_back(
        {"four icons",
         root(plain_device("<iconList>" + icon("image/jpeg", "120", "/icons/a.jpg") +
                           icon("image/png", "48", "/icons/b.png") + icon("image/png", "500", "") +
                           icon("image/png", "120", "/icons/c.png") +
                           icon("image/png", "120", "icons/d.png") + "</iconList>")),
         plain_loc, r});
    // "big" is read as width 0, which loses to 1 although it comes later. Were it skipped or an
    // error, this case could not tell the two apart from a missing icon.
    r.icon_url = "http://192.168.1.30:49152/icons/one.png";
    cases.push_back({"width not a number counts as 0",
                     root(plain_device("<iconList>" + icon("image/png", "1", "/icons/one.png") +
                                       icon("image/png", "big", "/icons/big.png") + "</iconList>")),
                     plain_loc, r});
    // The type is compared before the width: a PNG of 16 wins against a JPEG of 1024.
    r.icon_url = "http://192.168.1.30:49152/icons/small.png";
    cases.push_back({"PNG beats a wider JPEG",
                     root(plain_device("<iconList>" + icon("image/png", "16", "/icons/small.png") +
                                       icon("image/jpeg", "1024", "/icons/wide.jpg") + "</iconList>")),
                     plain_loc, r});
    // The last two cases expect a renderer without an icon. One icon has no url and the other is
    // on another host; neither makes the description unusable.
    r.icon_url.reset();
    cases.push_back({"icons without url",
                     root(plain_device("<iconList>" + icon("image/png", "48", "") + "</iconList>")),
                     plain_loc, r});
    cases.push_back(
        {"off-host icon",
         root(plain_device("<iconList>" + icon("image/png", "48", "http://10.9.9.9/i.png") + "</iconList>")),
         plain_loc, r});
  }
  {
    std::string two = plain_device("");
    // A length of 0 makes replace insert the text in front of the closing tag, so the new service
    // comes last in the list. It wins, and its version 2 shows that the version number is not
    // compared.
    two.replace(two.find("</serviceList>"), 0, service("AVTransport:2", "/avt-later"));
    np::Renderer later = plain_renderer();
    later.av_transport_url = "http://192.168.1.30:49152/avt-later";
    cases.push_back({"two AVTransports", root(two), plain_loc, later});

    std::string no_control = plain_device("");
    // The last AVTransport wins only if it has a controlURL. This one has none and must not wipe
    // out the /avt found before it.
    no_control.replace(
        no_control.find("</serviceList>"), 0,
        "<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType></service>");
    cases.push_back(
        {"a later AVTransport without controlURL", root(no_control), plain_loc, plain_renderer()});

    std::string absolute = plain_device("");
    // An absolute URL on the same address is kept with its own port, 1400, although the
    // description came from port 49152.
    absolute.replace(absolute.find("/rc"), 3, "http://192.168.1.30:1400/x");
    // Only the lower-case schemes count as absolute, so this is treated as a relative path and put
    // after the location's last slash. The odd result is still on the host, which is why it is
    // kept.
    absolute.replace(absolute.find("/cm"), 3, "HTTP://192.168.1.30/y");
    np::Renderer abs = plain_renderer();
    abs.rendering_control_url = "http://192.168.1.30:1400/x";
    abs.connection_manager_url = "http://192.168.1.30:49152/HTTP://192.168.1.30/y";
    cases.push_back({"absolute and upper-case scheme", root(absolute), plain_loc, abs});

    std::string off_rc = plain_device("");
    // Two different reasons to drop a URL: another address here, and https on the right address in
    // the next line. Both fields become unset, while the renderer stays usable through its
    // AVTransport.
    off_rc.replace(off_rc.find("/rc"), 3, "http://192.168.1.31:49152/rc");
    off_rc.replace(off_rc.find("/cm"), 3, "https://192.168.1.30/cm");
    np::Renderer no_rc = plain_renderer();
    no_rc.rendering_control_url.reset();
    no_rc.connection_manager_url.reset();
    cases.push_back({"off-host control URLs", root(off_rc), plain_loc, no_rc});

    std::string off_avt = plain_device("");
    // AVTransport is the one service a renderer cannot do without, so a URL on another host
    // refuses the whole description here, where the same fault in RenderingControl only unsets a
    // field.
    off_avt.replace(off_avt.find("/avt"), 4, "http://192.168.1.31:49152/avt");
    cases.push_back({"off-host AVTransport", root(off_avt), plain_loc, std::nullopt});
  }
  {
    std::string nameless = plain_device("");
    // Takes out the whole element, 36 characters. A missing name gives the default one; an empty
    // element, as in the next case, keeps the name empty. The two must not be merged.
    nameless.replace(nameless.find("<friendlyName>Kitchen</friendlyName>"), 36, "");
    np::Renderer r = plain_renderer();
    r.name = "Lecteur réseau";
    cases.push_back({"no friendlyName", root(nameless), plain_loc, r});
    std::string empty_name = plain_device("");
    empty_name.replace(empty_name.find("Kitchen"), 7, "");
    r.name = "";
    cases.push_back({"empty friendlyName", root(empty_name), plain_loc, r});
    std::string escaped = plain_device("");
    // Covers a numeric reference, a named entity and blanks at both ends. &#233; becomes é, which
    // takes two bytes in UTF-8, so this source file has to be read as UTF-8 for the comparison to
    // hold.
    escaped.replace(escaped.find("Kitchen"), 7, " Caf&#233; &amp; Bar ");
    r.name = "Café & Bar";
    cases.push_back({"decoded and trimmed name", root(escaped), plain_loc, r});
  }

  for (const auto& c : cases) {
    const auto got = discovery::parse_description(c.text, c.location);
    EXPECT_EQ(got, c.expected) << c.what;
    if (got) {
      // A rule for every row, whatever the table expects: no URL handed out may point away from
      // the renderer's own address. It guards against a wrong expected value as well as a wrong
      // result.
      EXPECT_TRUE(discovery::on_host(got->av_transport_url, got->ip)) << c.what;
      // Pointers to the four optional URLs, so that one loop covers them. Unset ones are skipped.
      // A new URL field in Renderer has to be added here to be covered.
      for (const auto* url : {&got->icon_url, &got->rendering_control_url, &got->connection_manager_url,
                              &got->zone_group_topology_url}) {
        if (*url) {
          EXPECT_TRUE(discovery::on_host(**url, got->ip)) << c.what << ": " << **url;
        }
      }
    }
  }
}

// find_renderer gets the text of a device, a base and an address, and does not know where the
// description was read. The location therefore stays empty. The device's room name is not used for
// the name, which falls back to the default, and its group service is not reported. The base has
// no path, so "avt" gets the slash that is missing between the two.
TEST(RendererDescription, FindRendererLeavesLocationAndGroupServiceOut) {
  const std::string device =
      "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><UDN>uuid:r</UDN>"
      "<roomName>Room</roomName><serviceList>" +
      service("AVTransport:1", "avt") + service("ZoneGroupTopology:1", "/zgt") + "</serviceList></device>";
  np::Renderer expected;
  expected.id = "uuid:r";
  expected.name = "Lecteur réseau";
  expected.av_transport_url = "http://10.0.0.5:1400/avt";
  expected.ip = ip("10.0.0.5");
  EXPECT_EQ(discovery::find_renderer(device, "http://10.0.0.5:1400", ip("10.0.0.5")), expected);
}

TEST(RendererDescription, IconElements) {
  // Again a file inside a directory, so "/i.png" and "i.png" lead to different URLs.
  const std::string base = "http://10.0.0.5:49152/dev/desc.xml";
  struct Case {
    std::string icon;
    std::optional<discovery::Icon> expected;
  };
  // The width is an unsigned 32-bit number: blanks around it and a plus sign are accepted and
  // 4294967295 still fits. One more, a minus sign, a unit or no element at all gives 0, and the
  // icon is kept. The PNG flag is set when the type contains "png" in lower case, so image/apng
  // counts and IMAGE/PNG does not. An icon on another host is still returned at this level. Only a
  // missing url gives no icon.
  const Case cases[] = {
      {icon("image/png", "120", "/i.png"), discovery::Icon{120, true, "http://10.0.0.5:49152/i.png"}},
      {icon("image/png", "+64", "i.png"), discovery::Icon{64, true, "http://10.0.0.5:49152/dev/i.png"}},
      {icon("image/png", " 64 ", "i.png"), discovery::Icon{64, true, "http://10.0.0.5:49152/dev/i.png"}},
      {icon("image/jpeg", "4294967295", "/i.jpg"),
       discovery::Icon{4294967295u, false, "http://10.0.0.5:49152/i.jpg"}},
      {icon("image/jpeg", "4294967296", "/i.jpg"), discovery::Icon{0, false, "http://10.0.0.5:49152/i.jpg"}},
      {icon("image/png", "-1", "/i.png"), discovery::Icon{0, true, "http://10.0.0.5:49152/i.png"}},
      {icon("image/png", "12px", "/i.png"), discovery::Icon{0, true, "http://10.0.0.5:49152/i.png"}},
      {icon("image/png", "", "/i.png"), discovery::Icon{0, true, "http://10.0.0.5:49152/i.png"}},
      {icon("IMAGE/PNG", "48", "/i.png"), discovery::Icon{48, false, "http://10.0.0.5:49152/i.png"}},
      {icon("image/apng", "48", "/i.png"), discovery::Icon{48, true, "http://10.0.0.5:49152/i.png"}},
      {icon("", "48", "/i.png"), discovery::Icon{48, false, "http://10.0.0.5:49152/i.png"}},
      {icon("image/png", "48", "http://10.0.0.9/i.png"), discovery::Icon{48, true, "http://10.0.0.9/i.png"}},
      {icon("image/png", "48", ""), std::nullopt},
  };
  for (const auto& c : cases) {
    // In spite of its name, this renderer_from reads a single icon element and gives an Icon with
    // width, PNG flag and resolved URL.
    const auto got = discovery::renderer_from(c.icon, base);
    // Stops the test before c.expected is dereferenced below; the continue covers the rows where
    // both sides are unset.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.icon;
    if (!got) continue;
    EXPECT_EQ(got->width, c.expected->width) << c.icon;
    EXPECT_EQ(got->png, c.expected->png) << c.icon;
    EXPECT_EQ(got->url, c.expected->url) << c.icon;
  }
}

// gmediarender's own description, as it would serve it.
TEST(RendererDescription, GmediarenderDescription) {
  const std::filesystem::path program = "/usr/bin/gmediarender";
  // The program is optional on a test machine. Without it the test is reported as skipped, not as
  // passed.
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no gmediarender";
  kal::test::TempDir home;
  // The name holds an ampersand, so the program must escape it in its XML and the parser must turn
  // it back. With --dump-devicedesc it prints its description to standard output, which is the
  // text parsed below.
  const auto run = kal::test::run_process(
      {program.string(), "-f", "Bureau & co", "-u", "0b7f3c1e-render-0001", "--dump-devicedesc"},
      kal::test::isolated_env(home.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  // Makes sure that the output is a description with the id asked for. If it is not, the test ends
  // here with the output shown, and not later with a confusing difference between two renderers.
  ASSERT_NE(run.out.find("<UDN>uuid:0b7f3c1e-render-0001</UDN>"), std::string::npos) << run.out;

  const std::string location = "http://10.0.0.5:49494/description.xml";
  // The printed text does not say where it is served, so the address and port come entirely from
  // the made-up location. Manufacturer, model, control paths and icon name are the program's own,
  // and a build that prints others would fail here.
  np::Renderer expected;
  expected.id = "uuid:0b7f3c1e-render-0001";
  expected.name = "Bureau & co";
  expected.manufacturer = "Ivo Clarysse, Henner Zeller";
  expected.model = "gmediarender";
  expected.location = location;
  expected.av_transport_url = "http://10.0.0.5:49494/upnp/control/rendertransport1";
  expected.icon_url = "http://10.0.0.5:49494/upnp/grender-128x128.png";
  expected.rendering_control_url = "http://10.0.0.5:49494/upnp/control/rendercontrol1";
  expected.connection_manager_url = "http://10.0.0.5:49494/upnp/control/renderconnmgr1";
  expected.ip = ip("10.0.0.5");
  EXPECT_EQ(discovery::parse_description(run.out, location), expected);
  // The same good text read from a host name must be refused, which shows that the refusal depends
  // on the location alone.
  EXPECT_EQ(discovery::parse_description(run.out, "http://gmediarender.local:49494/description.xml"),
            std::nullopt);
}

// ---------------------------------------------------------------- SOAP

constexpr std::string_view envelope_head =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
// Head and tail are written out by hand and not taken from the library, so they check the envelope
// byte by byte. They are string views, which cannot be joined to a std::string with a plus, hence
// the conversions where they are used.
constexpr std::string_view envelope_tail = "</s:Body></s:Envelope>";

TEST(RendererControl, EnvelopesAndRequests) {
  struct Case {
    // The full service type. It appears twice in a request: as the namespace of the action element
    // and inside the SOAPAction header.
    std::string_view service;
    const char* action;
    // Name and value pairs, written to the body in the order given here.
    control::Arguments arguments;
    std::string body;  // between <s:Body> and </s:Body>
  };
  // Argument values are escaped exactly once, whatever they hold. Metadata that is already XML is
  // treated as plain text, so its "&amp;" becomes "&amp;amp;" and the receiver gets the document
  // back after decoding once. Quotes and apostrophes are escaped too. An action without arguments
  // still has an opening and a closing tag, and so does an argument with an empty value.
  const Case cases[] = {
      {control::av_transport,
       "Play",
       {{"InstanceID", "0"}, {"Speed", "1"}},
       "<u:Play "
       "xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID><Speed>1</Speed>"
       "</u:Play>"},
      {control::connection_manager,
       "GetProtocolInfo",
       {},
       "<u:GetProtocolInfo "
       "xmlns:u=\"urn:schemas-upnp-org:service:ConnectionManager:1\"></u:GetProtocolInfo>"},
      {control::av_transport,
       "SetAVTransportURI",
       {{"InstanceID", "0"},
        {"CurrentURI", "http://10.0.0.2:8201/stream/T.flac?a=1&b='2'"},
        {"CurrentURIMetaData", "<DIDL-Lite xmlns=\"urn:x\"><dc:title>A &amp; B</dc:title></DIDL-Lite>"}},
       "<u:SetAVTransportURI "
       "xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID>"
       "<CurrentURI>http://10.0.0.2:8201/stream/T.flac?a=1&amp;b=&apos;2&apos;</"
       "CurrentURI><CurrentURIMetaData>"
       "&lt;DIDL-Lite xmlns=&quot;urn:x&quot;&gt;&lt;dc:title&gt;A &amp;amp; "
       "B&lt;/dc:title&gt;&lt;/DIDL-Lite&gt;"
       "</CurrentURIMetaData></u:SetAVTransportURI>"},
      {control::rendering_control,
       "SetVolume",
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "100"}},
       "<u:SetVolume xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\"><InstanceID>0</InstanceID>"
       "<Channel>Master</Channel><DesiredVolume>100</DesiredVolume></u:SetVolume>"},
      {control::av_transport,
       "Seek",
       {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", ""}},
       "<u:Seek "
       "xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID><Unit>REL_TIME"
       "</Unit><Target></Target></u:Seek>"},
  };
  for (const auto& c : cases) {
    const std::string envelope = std::string(envelope_head) + c.body + std::string(envelope_tail);
    EXPECT_EQ(control::envelope(c.service, c.action, c.arguments), envelope) << c.action;
    const std::string url = "http://10.0.0.5:49494/upnp/control/rendertransport1";
    // request must wrap the same envelope that was just checked on its own, add the method and
    // URL, and set the two headers checked below.
    const auto request = control::request(url, c.service, c.action, c.arguments);
    EXPECT_EQ(request.method, "POST") << c.action;
    EXPECT_EQ(request.url, url) << c.action;
    EXPECT_EQ(request.body, envelope) << c.action;
    const std::string* type = kal::platform::curl::find_header(request.headers, "Content-Type");
    // find_header gives a pointer that may be null, so it is checked before the value is read. The
    // same goes for SOAPAction.
    ASSERT_NE(type, nullptr) << c.action;
    EXPECT_EQ(*type, "text/xml; charset=\"utf-8\"") << c.action;
    const std::string* soap_action = kal::platform::curl::find_header(request.headers, "SOAPAction");
    ASSERT_NE(soap_action, nullptr) << c.action;
    // The quotes belong to the header's value: for Play it is
    // "urn:schemas-upnp-org:service:AVTransport:1#Play" with the quotes around it.
    EXPECT_EQ(*soap_action, "\"" + std::string(c.service) + "#" + c.action + "\"") << c.action;
    // Looks from the other side: the request may carry no header besides these two, so an addition
    // to request has to be allowed here.
    for (const auto& [name, value] : request.headers)
      EXPECT_TRUE(name == "Content-Type" || name == "SOAPAction")
          << c.action << ": " << name << ": " << value;
  }
}

// Wraps an answer in the same envelope as the requests, for the tests of the answer readers below.
std::string soap_body(std::string_view inner) {
  return std::string(envelope_head) + std::string(inner) + std::string(envelope_tail);
}

TEST(RendererControl, Faults) {
  // The result is the code, a blank and the description, each decoded and trimmed, as in " 718 "
  // and "Conflict &amp; more" giving "718 Conflict & more". If one is missing, the other stands
  // alone without a stray blank. A prefix on the element names does not matter. The general
  // faultstring is not used as a substitute, so a fault with nothing else gives an empty text,
  // just like a body that is no XML.
  const std::pair<std::string, std::string> cases[] = {
      {soap_body(
           "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode>"
           "<errorDescription>Transition not available</errorDescription></UPnPError></detail></s:Fault>"),
       "701 Transition not available"},
      {soap_body("<s:Fault><detail><u:UPnPError><u:errorCode> 718 </u:errorCode><u:errorDescription>\n"
                 "  Conflict &amp; more  \n</u:errorDescription></u:UPnPError></detail></s:Fault>"),
       "718 Conflict & more"},
      {soap_body("<s:Fault><detail><UPnPError><errorCode>402</errorCode></UPnPError></detail></s:Fault>"),
       "402"},
      {soap_body("<s:Fault><detail><UPnPError><errorDescription>Invalid Args</errorDescription></UPnPError>"
                 "</detail></s:Fault>"),
       "Invalid Args"},
      {soap_body("<s:Fault><faultstring>Internal</faultstring></s:Fault>"), ""},
      {"<errorCode></errorCode><errorDescription></errorDescription>", ""},
      {"Internal Server Error", ""},
      {"", ""},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(control::fault(body), text) << body;
}

TEST(RendererControl, TimeValues) {
  // Exactly three numbers with colons between them, worth 3600, 60 and 1: "0:03:25" is 3 * 60 + 25
  // = 205. Each may have a fraction ("1.5:00:00" is 5400) and its own minus sign, so "0:-1:30" is
  // -60 + 30 = -30. Minutes and seconds have no upper limit in the table. Blanks are allowed
  // around the whole text but not inside. A plus sign, hexadecimal, exponents, nan and inf are
  // refused, although common number parsers such as strtod accept them.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"0:03:25", 205.0},
      {" \t1:00:00.5 \n", 3600.5},
      {"00:00:00", 0.0},
      {"0:03:25.500", 205.5},
      {"12:00:00", 43200.0},
      {"1.5:00:00", 5400.0},
      {"99999:59:59", 359999999.0},
      {"-1:00:00", -3600.0},
      {"0:-1:30", -30.0},
      {"NOT_IMPLEMENTED", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"3:25", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"1:00:00:", std::nullopt},
      {":00:00", std::nullopt},
      {"0::00", std::nullopt},
      {"0:00:", std::nullopt},
      {"::", std::nullopt},
      {"0:03:25x", std::nullopt},
      {"0: 03:25", std::nullopt},
      {"0:03 :25", std::nullopt},
      {"+1:00:00", std::nullopt},
      {"0x10:00:00", std::nullopt},
      {"nan:00:00", std::nullopt},
      {"0:inf:00", std::nullopt},
      {"0:00:infinity", std::nullopt},
      {"0:00:NaN", std::nullopt},
      {"0:00:1e3", std::nullopt},
      {"1E2:00:00", std::nullopt},
      {"0:00:1e999", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) {
    const auto got = control::parse_time(text);
    // An unreadable time must come back as unset, not as 0, because "00:00:00" is a real answer.
    ASSERT_EQ(got.has_value(), seconds.has_value()) << '"' << text << '"';
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *seconds) << '"' << text << '"';
    }
  }
}

TEST(RendererControl, SeekTargets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Seconds are rounded to the nearest whole number, halves upwards, and only then split: 187.6
  // becomes 188, which is 3 * 60 + 8, so "0:03:08". Splitting first would turn 59.5 into "0:00:60"
  // and not "0:01:00". Everything below zero, negative infinity and NaN of either sign give the
  // start of the track. Hours are not padded and may have more than two digits.
  const std::pair<double, const char*> cases[] = {
      {187.6, "0:03:08"},
      {187.0, "0:03:07"},
      {-5.0, "0:00:00"},
      {3600.0, "1:00:00"},
      {2.5, "0:00:03"},
      {0.49, "0:00:00"},
      {0.5, "0:00:01"},
      {59.5, "0:01:00"},
      {0.0, "0:00:00"},
      {-0.0, "0:00:00"},
      {-0.4, "0:00:00"},
      {43200.0, "12:00:00"},
      {360000.0, "100:00:00"},
      {99999.0 * 3600 - 1, "99998:59:59"},
      {99999.0 * 3600, "99999:00:00"},
      {nan, "0:00:00"},
      {-nan, "0:00:00"},
      {-inf, "0:00:00"},
  };
  for (const auto& [seconds, target] : cases) EXPECT_EQ(control::seek_target(seconds), target) << seconds;
  // Past 99,999 hours the target stays at its largest.
  const std::string top = control::seek_target(inf);
  // Either of two caps is accepted, but whichever infinity gives must then hold for every larger
  // value in the loop below.
  EXPECT_TRUE(top == "99999:00:00" || top == "99999:59:59") << top;
  // The first value is 99999:59:59 exactly, so it equals the cap under both choices. The others
  // are far too large for any integer type, which means the limit has to be applied before the
  // number is converted to one.
  for (const double seconds : {99999.0 * 3600 + 3599, 1e12, 1e300, std::numeric_limits<double>::max()})
    EXPECT_EQ(control::seek_target(seconds), top) << seconds;
}

TEST(RendererControl, VolumeAnswers) {
  const auto answer = [](std::string_view value) {
    return soap_body(
        "<u:GetVolumeResponse xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
        "<CurrentVolume>" +
        std::string(value) + "</CurrentVolume></u:GetVolumeResponse>");
  };
  // The value is read as an unsigned 32-bit number and then limited to 100: 101 and 4294967295
  // both give 100. One more than that does not fit and is refused, like a sign, a fraction or a
  // word. Unset is not the same as 0, which is a real volume.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {answer("42"), 42},
      {answer(" 42\n"), 42},
      {answer("0"), 0},
      {answer("100"), 100},
      {answer("101"), 100},
      {answer("250"), 100},
      {answer("4294967295"), 100},
      {answer("4294967296"), std::nullopt},
      {answer("-1"), std::nullopt},
      {answer("42.5"), std::nullopt},
      {answer("loud"), std::nullopt},
      {answer(""), std::nullopt},
      {soap_body("<u:GetVolumeResponse/>"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, volume] : cases) EXPECT_EQ(control::read_volume(body), volume) << body;
}

TEST(RendererControl, SinkAnswers) {
  const auto answer = [](std::string_view inner) {
    return soap_body(
        "<u:GetProtocolInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:ConnectionManager:1\">" +
        std::string(inner) + "</u:GetProtocolInfoResponse>");
  };
  using List = std::vector<std::string>;
  // The list is cut at commas, each entry is trimmed, and empty entries are dropped, so stray
  // commas do no harm. Semicolons and colons stay part of their entry, as in the audio/L16 line.
  // Only the first Sink is read and Source is never used in its place. A missing Sink and an empty
  // one both give an empty list, so callers cannot tell them apart.
  const std::pair<std::string, List> cases[] = {
      {answer("<Source></Source><Sink>http-get:*:audio/flac:*,http-get:*:audio/mpeg:*</Sink>"),
       List{"http-get:*:audio/flac:*", "http-get:*:audio/mpeg:*"}},
      {answer("<Sink>\n  http-get:*:audio/L16;rate=44100;channels=2:DLNA.ORG_PN=LPCM , "
              ",\thttp-get:*:audio/wav:*,,"
              "</Sink>"),
       List{"http-get:*:audio/L16;rate=44100;channels=2:DLNA.ORG_PN=LPCM", "http-get:*:audio/wav:*"}},
      {answer("<Source>http-get:*:audio/ogg:*</Source><Sink>http-get:*:*:*</Sink><Sink>http-get:*:audio/x:*</"
              "Sink>"),
       List{"http-get:*:*:*"}},
      {answer("<Sink>a&amp;b</Sink>"), List{"a&b"}},
      {answer("<Sink></Sink>"), List{}},
      {answer("<Sink> , ,, </Sink>"), List{}},
      {answer("<Sink/>"), List{}},
      {answer("<Source>http-get:*:audio/ogg:*</Source>"), List{}},
      {"", List{}},
  };
  for (const auto& [body, list] : cases) EXPECT_EQ(control::read_sinks(body), list) << body;
}

// ---------------------------------------------------------------- DIDL-Lite

constexpr std::string_view item_head =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
    "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">"
    "<item id=\"0\" parentID=\"-1\" restricted=\"1\">";
// The head for radio streams is the one for tracks without the dlna namespace, which these
// documents do not use.
constexpr std::string_view broadcast_head =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"0\" parentID=\"-1\" restricted=\"1\">";
constexpr std::string_view track_class = "<upnp:class>object.item.audioItem.musicTrack</upnp:class>";
constexpr std::string_view radio_class = "<upnp:class>object.item.audioItem.audioBroadcast</upnp:class>";
// The fourth field of protocolInfo for tracks. Broadcasts have a plain * there.
constexpr std::string_view dlna_field =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";
constexpr std::string_view tail = "</item></DIDL-Lite>";

// The heads are long literals put together from pieces, where a lost blank is hard to see. These
// sizes catch it when compiling. The two differ by 48, the length of the dlna namespace attribute
// with its leading blank.
static_assert(item_head.size() == 251);
static_assert(broadcast_head.size() == 203);

TEST(RendererDidl, TrackItems) {
  const std::string url = "http://192.168.1.10:8201/stream/TOKEN.flac";
  // Nothing is escaped here, so a row passes the URL in its escaped form. The attributes bring
  // their own leading blank, which lets an empty text leave no gap before the closing bracket.
  const auto res = [&](std::string_view mime, std::string_view attributes, std::string_view href) {
    return "<res protocolInfo=\"http-get:*:" + std::string(mime) + ":" + std::string(dlna_field) + "\"" +
           std::string(attributes) + ">" + std::string(href) + "</res>";
  };
  // Fixes the order of the document: the title and the other descriptive elements, then the class,
  // then the resource.
  const auto doc = [&](std::string_view elements, std::string_view resource) {
    return std::string(item_head) + std::string(elements) + std::string(track_class) + std::string(resource) +
           std::string(tail);
  };
  struct Case {
    const char* what;
    didl::TrackMeta meta;
    std::string url, mime, expected;
  };
  didl::TrackMeta intro;
  intro.title = "Intro";
  intro.size = 5'000'000;
  // Hands a copy of intro to the change, so no row can affect another. Each row then shows only
  // what differs from a track with a title and a size.
  const auto with = [&](auto change) {
    didl::TrackMeta m = intro;
    change(m);
    return m;
  };
  // Unknown values leave their element or attribute out, except for the title, which is always
  // written, even if empty. The artist is written twice, as creator and as artist, while an album
  // artist alone adds no creator. The attributes come in a fixed order: duration, size, sample
  // frequency, bits per sample, channels.
  const Case cases[] = {
      {"title and size", intro, url, "audio/flac",
       doc("<dc:title>Intro</dc:title>", res("audio/flac", " size=\"5000000\"", url))},
      {"nothing known", didl::TrackMeta{}, url, "audio/flac",
       doc("<dc:title></dc:title>", res("audio/flac", "", url))},
      {"escaped", with([](auto& m) {
         // Text and URLs are all escaped once, the stream URL given to item included.
         m.title = "Rock & <Roll> \"live\"";
         m.artist = "A & B";
         m.album = "<Best>";
         m.art_url = "http://192.168.1.10:8201/cover/1?s=1&t=2";
       }),
       "http://192.168.1.10:8201/stream/a&b.flac", "audio/flac",
       doc("<dc:title>Rock &amp; &lt;Roll&gt; &quot;live&quot;</dc:title><dc:creator>A &amp; B</dc:creator>"
           "<upnp:artist>A &amp; B</upnp:artist><upnp:album>&lt;Best&gt;</upnp:album>"
           "<upnp:albumArtURI>http://192.168.1.10:8201/cover/1?s=1&amp;t=2</upnp:albumArtURI>",
           res("audio/flac", " size=\"5000000\"", "http://192.168.1.10:8201/stream/a&amp;b.flac"))},
      {"everything", with([](auto& m) {
         m.title = "Song";
         m.artist = "Band";
         m.album_artist = "Various";
         m.album = "Album";
         m.art_url = "http://192.168.1.10:8201/cover/7.jpg";
         // Rounded to whole seconds before it is split: 245.4 becomes 245, which is 4 * 60 + 5, so
         // "0:04:05.000". The three decimals are always zero, as the 3723.2 row shows too.
         m.duration = 245.4;
         m.size = 12345;
         m.sample_rate = 96000;
         m.bits_per_sample = 24;
         m.channels = 2;
       }),
       url, "audio/x-flac",
       doc("<dc:title>Song</dc:title><dc:creator>Band</dc:creator><upnp:artist>Band</upnp:artist>"
           "<upnp:artist role=\"AlbumArtist\">Various</upnp:artist><upnp:album>Album</upnp:album>"
           "<upnp:albumArtURI>http://192.168.1.10:8201/cover/7.jpg</upnp:albumArtURI>",
           res("audio/x-flac",
               " duration=\"0:04:05.000\" size=\"12345\" sampleFrequency=\"96000\" bitsPerSample=\"24\""
               " nrAudioChannels=\"2\"",
               url))},
      {"album artist alone", with([](auto& m) { m.album_artist = "Various"; }), url, "audio/flac",
       doc("<dc:title>Intro</dc:title><upnp:artist role=\"AlbumArtist\">Various</upnp:artist>",
           res("audio/flac", " size=\"5000000\"", url))},
      {"duration 0", with([](auto& m) { m.duration = 0.0; }), url, "audio/flac",
       doc("<dc:title>Intro</dc:title>", res("audio/flac", " size=\"5000000\"", url))},
      {"negative duration", with([](auto& m) { m.duration = -3.0; }), url, "audio/flac",
       doc("<dc:title>Intro</dc:title>", res("audio/flac", " size=\"5000000\"", url))},
      {"59.5 s", with([](auto& m) { m.duration = 59.5; }), url, "audio/flac",
       doc("<dc:title>Intro</dc:title>",
           res("audio/flac", " duration=\"0:01:00.000\" size=\"5000000\"", url))},
      {"3723.2 s", with([](auto& m) { m.duration = 3723.2; }), url, "audio/flac",
       doc("<dc:title>Intro</dc:title>",
           res("audio/flac", " duration=\"1:02:03.000\" size=\"5000000\"", url))},
      {"36000 s", with([](auto& m) { m.duration = 36000.0; }), url, "audio/flac",
       doc("<dc:title>Intro</dc:title>",
           res("audio/flac", " duration=\"10:00:00.000\" size=\"5000000\"", url))},
      {"zeros", with([](auto& m) {
         // A size that is known to be 0 is written out, unlike an unset one. Sample rate and
         // channels behave the same way.
         m.size = 0;
         m.sample_rate = 0;
         // The exception among these zeros: bitsPerSample is left out when it is 0. A duration of
         // 0 or less is left out as well, as the rows above show.
         m.bits_per_sample = 0;
         m.channels = 0;
       }),
       url, "audio/flac",
       doc("<dc:title>Intro</dc:title>",
           res("audio/flac", " size=\"0\" sampleFrequency=\"0\" nrAudioChannels=\"0\"", url))},
      {"no size", with([](auto& m) {
         // An unset size drops the attribute, in contrast to the zero in the row before.
         m.size.reset();
         m.bits_per_sample = 16;
       }),
       url, "audio/mpeg", doc("<dc:title>Intro</dc:title>", res("audio/mpeg", " bitsPerSample=\"16\"", url))},
  };
  for (const auto& c : cases) {
    const std::string got = didl::item(c.meta, c.url, c.mime);
    EXPECT_EQ(got, c.expected) << c.what;
    // The document has to stay on one line, whatever the metadata.
    EXPECT_EQ(got.find('\n'), std::string::npos) << c.what;
  }
}

TEST(RendererDidl, Broadcasts) {
  const std::string url = "http://icecast.example:8000/live.mp3";
  // The documents are built right in the table, so each row is a result beside its expected text.
  // An unset picture leaves the albumArtURI element out, while an empty one writes it empty. An
  // empty type is not replaced by a default and gives "http-get:*::*". The resource has no size or
  // duration.
  const std::pair<std::string, std::string> cases[] = {
      {didl::broadcast("Radio One", url, "audio/mpeg", std::nullopt),
       std::string(broadcast_head) + "<dc:title>Radio One</dc:title>" + std::string(radio_class) +
           "<res protocolInfo=\"http-get:*:audio/mpeg:*\">" + url + "</res>" + std::string(tail)},
      {didl::broadcast("Jazz & <Blues>", "http://r.example/s?a=1&b=2", "audio/aac",
                       std::string("http://r.example/logo.png?x=1&y=2")),
       std::string(broadcast_head) + "<dc:title>Jazz &amp; &lt;Blues&gt;</dc:title>" +
           "<upnp:albumArtURI>http://r.example/logo.png?x=1&amp;y=2</upnp:albumArtURI>" +
           std::string(radio_class) +
           "<res protocolInfo=\"http-get:*:audio/aac:*\">http://r.example/s?a=1&amp;b=2</res>" +
           std::string(tail)},
      {didl::broadcast("", url, "", std::string()),
       std::string(broadcast_head) + "<dc:title></dc:title><upnp:albumArtURI></upnp:albumArtURI>" +
           std::string(radio_class) + "<res protocolInfo=\"http-get:*::*\">" + url + "</res>" +
           std::string(tail)},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------- Sonos

TEST(RendererSonos, PlayerUuids) {
  // At most one "uuid:" is taken off the front and then at most one _MR or _MS off the end, which
  // is why "uuid:RINCON_A_MR_MR" keeps an _MR. Both compare case exactly. The result is what a
  // ZoneGroupMember has in its UUID attribute, and it may be empty.
  const std::pair<const char*, const char*> cases[] = {
      {"uuid:RINCON_A_MR", "RINCON_A"},
      {"uuid:RINCON_A_MS", "RINCON_A"},
      {"RINCON_A_MR", "RINCON_A"},
      {"uuid:RINCON_A", "RINCON_A"},
      {"RINCON_A", "RINCON_A"},
      {"uuid:RINCON_A_MR_MR", "RINCON_A_MR"},
      {"uuid:RINCON_A_mr", "RINCON_A_mr"},
      {"UUID:RINCON_A_MR", "UUID:RINCON_A"},
      {"uuid:uuid:RINCON_A", "uuid:RINCON_A"},
      {"uuid:_MR", ""},
      {"uuid:", ""},
      {"_MS", ""},
      {"", ""},
  };
  for (const auto& [id, uuid] : cases) EXPECT_EQ(sonos::player_uuid(id), uuid) << id;
}

TEST(RendererSonos, CoordinatorOfTheGroup) {
  // An empty location leaves the attribute out, for the row where the coordinator is listed
  // without one. The values go in unescaped, so a row with an ampersand writes it as an entity.
  const auto member = [](std::string_view uuid, std::string_view location) {
    std::string out = "<ZoneGroupMember UUID=\"" + std::string(uuid) + "\"";
    if (!location.empty()) out += " Location=\"" + std::string(location) + "\"";
    return out + " ZoneName=\"Room\" SoftwareVersion=\"79.1\"/>";
  };
  // An empty coordinator leaves the attribute out, which is not the same as a group led by nobody
  // in its list.
  const auto group = [](std::string_view coordinator, std::string_view members) {
    const std::string attr = coordinator.empty() ? "" : " Coordinator=\"" + std::string(coordinator) + "\"";
    return "<ZoneGroup" + attr + " ID=\"G:1\">" + std::string(members) + "</ZoneGroup>";
  };
  const auto state = [](std::string_view groups) {
    return "<ZoneGroupState><ZoneGroups>" + std::string(groups) +
           "</ZoneGroups><VanishedDevices/></ZoneGroupState>";
  };
  // One address for each player, so the result shows whose entry was read.
  const std::string a = "http://192.168.1.20:1400/xml/device_description.xml";
  const std::string b = "http://192.168.1.21:1400/xml/device_description.xml";
  const std::string c = "http://192.168.1.22:1400/xml/device_description.xml";
  struct Case {
    const char* what;
    std::string state;
    std::string uuid;
    // Unset covers several situations: the player leads its own group, it is in no group, or its
    // coordinator cannot be located. The caller gets the same answer for all of them.
    std::optional<std::string> location;
  };
  // The walk goes through the groups in order until it finds the one holding the player, then
  // looks up that group's coordinator among the members of the same group. The same coordinator
  // listed in another group does not count, and of two entries the first wins. Uuids must match in
  // full and in case, so RINCON_AB is not RINCON_A. A group without a coordinator gives no
  // location if it comes before the player's group, but does no harm after it. The location is
  // returned with its entities decoded.
  const Case cases[] = {
      {"standalone", state(group("RINCON_A", member("RINCON_A", a))), "RINCON_A", std::nullopt},
      {"leads its group", state(group("RINCON_A", member("RINCON_B", b) + member("RINCON_A", a))), "RINCON_A",
       std::nullopt},
      {"member", state(group("RINCON_B", member("RINCON_A", a) + member("RINCON_B", b))), "RINCON_A", b},
      {"member in a later group",
       state(group("RINCON_C", member("RINCON_C", c)) +
             group("RINCON_B", member("RINCON_B", b) + member("RINCON_A", a))),
       "RINCON_A", b},
      {"members written with end tags",
       state("<ZoneGroup Coordinator=\"RINCON_B\" ID=\"G:2\"><ZoneGroupMember UUID=\"RINCON_A\" Location=\"" +
             a + "\"></ZoneGroupMember><ZoneGroupMember UUID=\"RINCON_B\" Location=\"" + b +
             "\"><Satellite UUID=\"RINCON_S\" Location=\"" + c + "\"/></ZoneGroupMember></ZoneGroup>"),
       "RINCON_A", b},
      {"a group without coordinator first",
       state(group("", member("RINCON_C", c)) +
             group("RINCON_B", member("RINCON_A", a) + member("RINCON_B", b))),
       "RINCON_A", std::nullopt},
      {"a group without coordinator after",
       state(group("RINCON_B", member("RINCON_A", a) + member("RINCON_B", b)) +
             group("", member("RINCON_C", c))),
       "RINCON_A", b},
      {"coordinator without Location",
       state(group("RINCON_B", member("RINCON_A", a) + member("RINCON_B", ""))), "RINCON_A", std::nullopt},
      {"coordinator not a member", state(group("RINCON_B", member("RINCON_A", a) + member("RINCON_C", c))),
       "RINCON_A", std::nullopt},
      {"coordinator in another group only",
       state(group("RINCON_B", member("RINCON_A", a)) + group("RINCON_B", member("RINCON_B", b))), "RINCON_A",
       std::nullopt},
      {"first coordinator entry",
       state(group("RINCON_B", member("RINCON_A", a) + member("RINCON_B", b) + member("RINCON_B", c))),
       "RINCON_A", b},
      {"not in any group", state(group("RINCON_B", member("RINCON_B", b))), "RINCON_A", std::nullopt},
      {"exact uuids", state(group("RINCON_B", member("RINCON_AB", a) + member("RINCON_B", b))), "RINCON_A",
       std::nullopt},
      {"case matters", state(group("RINCON_B", member("rincon_a", a) + member("RINCON_B", b))), "RINCON_A",
       std::nullopt},
      {"decoded location",
       state(group("RINCON_B",
                   member("RINCON_A", a) + member("RINCON_B", "http://192.168.1.21:1400/d.xml?a=1&amp;b=2"))),
       "RINCON_A", "http://192.168.1.21:1400/d.xml?a=1&b=2"},
      {"no groups", state(""), "RINCON_A", std::nullopt},
      {"empty", "", "RINCON_A", std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(sonos::coordinator_location(k.state, k.uuid), k.location) << k.what;
}

TEST(RendererSonos, NoGroupServiceNoRequest) {
  // plain_renderer leaves the group service URL unset, which is the condition this test needs. A
  // renderer without that service has no group to ask about, so no other coordinator is reported.
  np::Renderer chosen = plain_renderer();
  EXPECT_EQ(sonos::coordinator(chosen), std::nullopt);
}

}  // namespace
