#pragma once
// The SSDP advertiser: NOTIFY alive for the five targets on every LAN
// address, three rounds at start and one per period, and the byebyes once
// the stop is requested.
#include <chrono>
#include <expected>
#include <memory>
#include <stop_token>

#include "core/dlna_server/config.hpp"
#include "core/dlna_server/error.hpp"
#include "core/network_player/interfaces.hpp"

namespace kal::core::dlna_server::ssdp {

struct AdvertiserTimings {
  std::chrono::milliseconds burst_pause{300};  // after each of the three first rounds
  std::chrono::milliseconds period{60'000};    // between later rounds
};

// Blocking: runs on the blocking pool until `stop` is requested, then sends
// the byebyes and returns. The stop is not watched during the first three
// rounds (about one second). Error: Io "aucune carte réseau pour annoncer le
// serveur" when no address could be opened.
std::expected<void, DlnaError> run_advertiser(std::shared_ptr<const DlnaConfig> config, std::stop_token stop,
                                              network_player::Ipv4 local_ip,
                                              const AdvertiserTimings& timings = {});

}  // namespace kal::core::dlna_server::ssdp
