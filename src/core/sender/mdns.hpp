#pragma once
// A small multicast DNS client for one service type: the query packet, the
// record reader and the store that ties PTR, SRV, TXT and A records into
// services. Reading never fails: malformed parts are skipped.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/network_player/interfaces.hpp"

namespace kal::core::sender::mdns {

using network_player::Ipv4;
using Labels = std::vector<std::string>;
using TxtPairs = std::vector<std::pair<std::string, std::string>>;

// The standard query for `name` (trailing dots dropped), PTR unless told.
std::vector<std::uint8_t> build_query(std::string_view name, std::uint16_t type = 12);

struct Name {
  Labels labels;
  std::size_t next = 0;  // offset just after the name where it was read
};
// The name at `offset`, following compression pointers; none when it runs
// out of the packet or past 64 steps.
std::optional<Name> read_name(std::span<const std::uint8_t> packet, std::size_t offset);

// Lower-cased labels joined with ".".
std::string join(const Labels& labels);

// An address and its netmask: the subnet a socket's interface faces.
struct Subnet {
  Ipv4 address = 0;
  Ipv4 netmask = 0;
  bool holds(Ipv4 ip) const { return (ip & netmask) == (address & netmask); }
};

struct Service {
  std::string name;  // the instance label as received
  TxtPairs txt;
  std::uint16_t port = 0;
  std::optional<Ipv4> address;
};

struct Records {
  struct Srv {
    std::string target;
    std::uint16_t port = 0;
  };
  std::unordered_map<std::string, std::vector<std::string>> ptr_targets;
  std::unordered_map<std::string, Srv> srv;
  std::unordered_map<std::string, TxtPairs> txt;
  std::unordered_map<std::string, Ipv4> addresses;
  std::unordered_map<std::string, Ipv4> sources;
  std::unordered_map<std::string, std::string> instance_labels;

  // Adds what one datagram from `source` holds. With `subnet`, neither an A
  // record naming an address outside it nor a source outside it is kept, so
  // a service's address always lies in the subnet.
  void read_packet(std::span<const std::uint8_t> packet, Ipv4 source, std::optional<Subnet> subnet = std::nullopt);
  // The instances of `type` that have an SRV record, in order of first PTR.
  std::vector<Service> services(std::string_view type) const;
  // Names still to ask for: instances of `type` without SRV or TXT (any
  // type) and SRV targets without an address (A). A responder that answers
  // many instances at once may leave their records out of the answer.
  std::vector<std::pair<std::string, std::uint16_t>> missing(std::string_view type) const;
};

// One query-and-listen run of `window` on every local IPv4 interface; each
// interface's answers are read against its subnet. Every second the query
// is sent again, with one for each missing record. Blocking (it sleeps
// between turns); any thread.
std::vector<Service> browse(std::string_view type, std::chrono::milliseconds window);

}  // namespace kal::core::sender::mdns
