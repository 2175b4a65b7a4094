/*
 * Builds the SSDP search request and reads the answers to it. The reader walks a datagram line by
 * line, checks the status line first, and gives the location only when the answer's search target
 * is one of those wanted.
 */
#include <fmt/format.h>

#include <algorithm>

#include "core/network_player/search.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player::discovery {

std::string search_request(std::string_view target) {
  return fmt::format("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
                     "ST: {}\r\n\r\n",
                     target);
}

std::optional<std::string> parse_search_response(std::string_view datagram, std::span<const std::string> targets) {
  std::optional<std::string> location;
  bool matches = false;
  bool first = true;
  // Testing `first` lets an empty datagram in once, so that it fails the status check below.
  while (!datagram.empty() || first) {
    const std::size_t lf = datagram.find('\n');
    std::string_view line = datagram.substr(0, lf);
    datagram = lf == std::string_view::npos ? std::string_view() : datagram.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      if (line.find("200") == std::string_view::npos) return std::nullopt;
      first = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = platform::text::ascii_lower(platform::text::trim(line.substr(0, colon)));
    const std::string_view value = platform::text::trim(line.substr(colon + 1));
    if (name == "location") {
      location = std::string(value);
    } else if (name == "st") {
      const std::string lowered = platform::text::ascii_lower(value);
      // Targets are compared without regard to ASCII case. A repeated ST header replaces the
      // earlier verdict, just as a repeated LOCATION replaces the earlier address.
      matches = std::ranges::any_of(targets, [&](const std::string& t) {
        return platform::text::ascii_lower(t) == lowered;
      });
    }
  }
  if (!matches) return std::nullopt;
  return location;
}

bool location_from(std::string_view location, Ipv4 sender) { return on_host(location, sender); }

}  // namespace kal::core::network_player::discovery
