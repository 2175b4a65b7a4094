#pragma once
// The DLNA media-server client over the network: servers found by SSDP,
// descriptions fetched (their control URLs remembered), and the Browse
// requests of server.hpp. Blocking, any thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dlna_client/client_text.hpp"
#include "core/dlna_client/server.hpp"
#include "core/network_player/interfaces.hpp"
#include "platform/result.hpp"

namespace kal::core::dlna_client::client {

// One media server found on the network.
struct Found {
  std::string id;        // the UDN as written
  std::string name;      // friendly name
  std::string model;     // "" when absent
  std::string location;  // the LOCATION it answered under
  // The source address of the answer that named it; never serialised.
  network_player::Ipv4 sender = 0;

  friend bool operator==(const Found&, const Found&) = default;
};

inline constexpr std::chrono::seconds describe_timeout{8};
inline constexpr std::size_t description_cap = 1024 * 1024;
inline constexpr std::size_t browse_cap = std::size_t{16} << 20;

// The description at `url` (8 s, up to 1 MiB), its control URL remembered.
// Failures: "serveur injoignable : {}", "serveur : HTTP {}", "réponse du
// serveur trop grande", "ce n'est pas un serveur DLNA".
Result<Description> describe(std::string_view url);

// The media servers answering within `window`, described one after the
// other, one per UDN (the first location by byte order), `skip` left out
// (ASCII case ignored), sorted by lower-cased name. Never fails.
std::vector<Found> discover(std::chrono::milliseconds window, std::optional<std::string> skip = std::nullopt);

// The server at a typed address: its `candidates` tried in turn, the first
// that describes a media server kept, else the last one's failure;
// "adresse du serveur vide" for a blank address.
Result<std::pair<Server, subsonic::client::ServerInfo>> connect(std::string_view address);

// The "id", "name", "model" and "location" members, in that order.
std::string to_json(const Found& found);

}  // namespace kal::core::dlna_client::client
