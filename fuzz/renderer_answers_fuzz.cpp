// What the renderer control point reads from the network: SSDP search
// answers, device descriptions, and the SOAP answers of faults, positions,
// volumes, sink lists and Sonos group states. Properties: a LOCATION is one
// trimmed line of an answer whose status line holds "200", and counts only
// from the host it names; a description read from an IPv4 location keeps only
// URLs that are http on that host, and one read from a host name gives
// nothing; a fault is trimmed; a time is finite and blanks around it change
// nothing; a seek target is "H:MM:SS" within 99,999 hours; a volume is at most
// 100; sink entries are trimmed, not empty and hold no comma.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/network_player/control.hpp"
#include "core/network_player/description.hpp"
#include "core/network_player/interfaces.hpp"
#include "core/network_player/search.hpp"
#include "core/network_player/sonos.hpp"
#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace np = kal::core::network_player;
namespace discovery = kal::core::network_player::discovery;
namespace control = kal::core::network_player::control;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool trimmed(std::string_view text) {
  return kal::platform::text::trim(text) == text;
}

bool digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "H:MM:SS", H at most 99999 without a leading zero, MM and SS below 60.
void check_target(const std::string& target) {
  const std::size_t first = target.find(':');
  check(first != std::string::npos && target.size() == first + 6 && target[first + 3] == ':');
  const std::string_view hours = std::string_view(target).substr(0, first);
  check(digits(hours) && hours.size() <= 5 && (hours.size() == 1 || hours[0] != '0'));
  const std::string_view minutes = std::string_view(target).substr(first + 1, 2);
  const std::string_view seconds = std::string_view(target).substr(first + 4, 2);
  check(digits(minutes) && minutes[0] < '6' && digits(seconds) && seconds[0] < '6');
}

void check_description(std::string_view text, std::string_view location, np::Ipv4 host) {
  const auto renderer = discovery::parse_description(text, location);
  if (!renderer) return;
  check(renderer->ip == host && renderer->location == location);
  check(discovery::on_host(renderer->av_transport_url, host));
  for (const auto* url : {&renderer->icon_url, &renderer->rendering_control_url,
                          &renderer->connection_manager_url, &renderer->zone_group_topology_url}) {
    if (*url) check(discovery::on_host(**url, host));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  static const std::vector<std::string> targets{std::string(discovery::media_renderer_target),
                                                std::string(discovery::zone_player_target)};
  if (const auto location = discovery::parse_search_response(input, targets)) {
    check(input.substr(0, input.find('\n')).find("200") != std::string_view::npos);
    check(location->find('\n') == std::string::npos && trimmed(*location));
    for (const np::Ipv4 sender : {0x0a000005u, 0xc0a80114u}) {
      if (!discovery::location_from(*location, sender)) continue;
      const auto address = discovery::http_ipv4(*location);
      check(address && address->host == sender && discovery::on_host(*location, sender));
    }
  }

  check_description(input, "http://10.0.0.5:49494/description.xml", 0x0a000005);
  check_description(input, "http://192.168.1.20/xml/device_description.xml", 0xc0a80114);
  check(!discovery::parse_description(input, "http://renderer.local:49494/description.xml"));

  check(trimmed(control::fault(input)));

  const auto seconds = control::parse_time(input);
  const auto padded = control::parse_time(" " + std::string(input) + "\t");
  check(padded.has_value() == seconds.has_value());
  if (seconds) {
    check(std::isfinite(*seconds) && std::memcmp(&*padded, &*seconds, sizeof(double)) == 0);
    check_target(control::seek_target(*seconds));
  }
  if (size >= sizeof(double)) {
    double raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    check_target(control::seek_target(raw));
  }

  if (const auto volume = control::read_volume(input)) check(*volume <= 100);
  for (const auto& sink : control::read_sinks(input))
    check(!sink.empty() && trimmed(sink) && sink.find(',') == std::string::npos);

  // A group state both as the decoded document and inside its answer.
  (void)kal::core::network_player::sonos::coordinator_location(input, "RINCON_A");
  if (const auto state = kal::helper::xml::text(input, "ZoneGroupState"))
    (void)kal::core::network_player::sonos::coordinator_location(*state, "RINCON_A");
  const std::string_view uuid = kal::core::network_player::sonos::player_uuid(input);
  check(input.find(uuid) != std::string_view::npos);
  return 0;
}
