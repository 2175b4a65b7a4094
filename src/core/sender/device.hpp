#pragma once
// AirPlay receivers judged from their multicast DNS services: the
// capability rules and the discovery run.
#include <chrono>
#include <optional>
#include <vector>

#include "core/sender/mdns.hpp"
#include "core/sender/sender.hpp"

namespace kal::core::sender::device {

// The receiver `service` announces, or none when a capability rule refuses
// it (logged at information level with the reason).
std::optional<AirplayDevice> from_service(const mdns::Service& service);

// The accepted receivers of one "_raop._tcp.local" browse of `window`,
// sorted by name without regard to case, repeated ids dropped. Blocking.
std::vector<AirplayDevice> discover(std::chrono::milliseconds window);

}  // namespace kal::core::sender::device
