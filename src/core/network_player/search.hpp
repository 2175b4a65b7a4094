#pragma once
// SSDP searches and the renderer discovery: M-SEARCH out of every local
// address, the answers' LOCATIONs, their descriptions fetched in parallel.
// Every operation is blocking (it waits for its window) and may run on any
// thread, any number at once; nothing is kept between calls.
#include <chrono>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/network_player/description.hpp"

namespace kal::core::network_player::discovery {

inline constexpr std::string_view media_renderer_target = "urn:schemas-upnp-org:device:MediaRenderer:1";
inline constexpr std::string_view zone_player_target = "urn:schemas-upnp-org:device:ZonePlayer:1";

// At most this many locations a search, and from one sender.
inline constexpr std::size_t max_locations = 64;
inline constexpr std::size_t max_locations_per_sender = 8;

// The M-SEARCH datagram for one search target.
std::string search_request(std::string_view target);

// The LOCATION of an answer to one of `targets`; nothing for anything else.
std::optional<std::string> parse_search_response(std::string_view datagram, std::span<const std::string> targets);

// A LOCATION counts only when it is http with a dotted IPv4 host that is
// the datagram's own source.
bool location_from(std::string_view location, Ipv4 sender);

struct Answer {
  std::string location;
  Ipv4 sender = 0;  // the source address of its datagram
};

// The answers to `targets` within `window`: sorted by location, each once,
// at most max_locations_per_sender of one sender and max_locations in all.
// Returns at once when no socket could be opened. Never fails.
std::vector<Answer> search(std::vector<std::string> targets, std::chrono::milliseconds window);

// The renderers and Sonos players answering within `window`, one per id,
// sorted by lower-cased name. Never fails.
std::vector<Renderer> discover(std::chrono::milliseconds window);

// The renderer described at `location`: only http with a dotted IPv4 host
// on the subnet of a local address; nothing on any failure.
std::optional<Renderer> fetch(std::string_view location);

// Waits for every task in order; one that threw gives no element.
std::vector<std::optional<Renderer>> futures_join_all(std::vector<std::future<std::optional<Renderer>>> tasks);

}  // namespace kal::core::network_player::discovery
