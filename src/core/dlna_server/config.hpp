#pragma once
// The server's configuration, built once from the settings and shared
// read-only by the server, the router state and the SSDP tasks.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kal::core::dlna_server {

struct DlnaConfig {
  std::string friendly_name;
  std::string uuid;  // 36-character hyphenated form, no "uuid:" prefix
  std::uint16_t port = 0;
  std::string bind_address = "0.0.0.0";  // IPv4 or IPv6 literal
  // Room for finished Browse answers kept until the library changes; 0 keeps none.
  std::size_t answer_cache_bytes = 8 * 1024 * 1024;
};

}  // namespace kal::core::dlna_server
