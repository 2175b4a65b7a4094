#pragma once
// The UPnP/DLNA media server: an HTTP server on the LAN and, while it runs,
// the SSDP advertiser and search responder. Not synchronised: start and stop
// need exclusive access (the application state's DLNA slot holds its mutex
// across them). Both block; neither runs on the window's thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <vector>

#include "core/dlna_server/config.hpp"
#include "core/dlna_server/error.hpp"
#include "core/dlna_server/library/provider.hpp"
#include "core/network_player/interfaces.hpp"

namespace kal::platform::http {
class Server;
}

namespace kal::core::dlna_server {

// One SSDP task: runs on the blocking pool until `stop` is requested (or
// fails on its own).
using SsdpTask = std::function<std::expected<void, DlnaError>(
    std::shared_ptr<const DlnaConfig> config, std::stop_token stop, network_player::Ipv4 local_ip)>;

// The advertiser and the search responder every later start spawns; until
// they are installed each task waits idle for the stop.
void set_ssdp_tasks(SsdpTask advertiser, SsdpTask listener);

class DlnaServer {
 public:
  DlnaServer(DlnaConfig config, std::shared_ptr<LibraryProvider> library);
  // A running server is stopped without waiting: the HTTP server drains on
  // its own, the SSDP tasks see the stop.
  ~DlnaServer();
  DlnaServer(const DlnaServer&) = delete;
  DlnaServer& operator=(const DlnaServer&) = delete;

  // Binds the listener (address reuse, backlog 128) and starts the three
  // tasks. Errors: AlreadyRunning; Io with the system's text when the bind
  // fails (nothing started then).
  std::expected<void, DlnaError> start();
  // Stops accepting at once, gives transfers under way 3 s, then closes
  // them, and returns once every connection has closed and both SSDP tasks
  // have ended. Errors: NotRunning.
  std::expected<void, DlnaError> stop();

  bool running() const { return stop_.has_value(); }
  // The port bound (the configured one, or the system's pick for 0); 0 stopped.
  std::uint16_t port() const;
  const std::shared_ptr<const DlnaConfig>& config() const { return config_; }
  network_player::Ipv4 local_ip() const { return local_ip_; }

 private:
  std::shared_ptr<const DlnaConfig> config_;
  std::shared_ptr<LibraryProvider> library_;
  std::optional<std::stop_source> stop_;  // present exactly while running
  std::unique_ptr<platform::http::Server> http_;
  std::vector<std::future<void>> tasks_;  // the two SSDP tasks
  network_player::Ipv4 local_ip_ = 0;
};

}  // namespace kal::core::dlna_server
