/*
 * Runs the media server's lifetime: start binds the HTTP server, then puts two SSDP tasks on the
 * blocking pool, and stop takes both down and waits. The tasks come from a process-wide pair that
 * set_ssdp_tasks fills and each start copies, so installing new ones affects later starts only.
 * One stop_source links the parts: its tokens go to the tasks, and its presence in stop_ marks the
 * server as running. Request handlers work on a copied AppState, not on the server object.
 */
#include "core/dlna_server/server.hpp"

#include <condition_variable>
#include <mutex>

#include "core/dlna_server/http/router.hpp"
#include "core/dlna_server/http/soap.hpp"
#include "core/dlna_server/net.hpp"
#include "platform/http/server.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::core::dlna_server {
namespace {

std::mutex tasks_mutex;
SsdpTask installed_advertiser;
SsdpTask installed_listener;

// Runs when no task is installed: the predicate is always false, so only the stop request ends the
// wait.
std::expected<void, DlnaError> idle(std::shared_ptr<const DlnaConfig>, std::stop_token stop,
                                    network_player::Ipv4) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait(lock, stop, [] { return false; });
  return {};
}

constexpr auto drain_bound = std::chrono::seconds(3);

}  // namespace

void set_ssdp_tasks(SsdpTask advertiser, SsdpTask listener) {
  std::lock_guard lock(tasks_mutex);
  installed_advertiser = std::move(advertiser);
  installed_listener = std::move(listener);
}

DlnaServer::DlnaServer(DlnaConfig config, std::shared_ptr<LibraryProvider> library)
    : config_(std::make_shared<const DlnaConfig>(std::move(config))), library_(std::move(library)) {
  router::set_control_handler(soap_control);
}

DlnaServer::~DlnaServer() {
  if (stop_) stop_->request_stop();
  if (http_) http_->stop();
  for (auto& t : tasks_) t = {};  // detached: nobody waits
}

std::uint16_t DlnaServer::port() const {
  return http_ ? http_->port() : 0;
}

std::expected<void, DlnaError> DlnaServer::start() {
  if (stop_) return std::unexpected(DlnaError::already_running());
  std::stop_source stop;
  const auto local_ip = detect_local_ipv4();
  router::AppState state{config_, library_, local_ip,
                         config_->answer_cache_bytes > 0
                             ? std::make_shared<BrowseCache>(config_->answer_cache_bytes)
                             : nullptr};

  namespace http = platform::http;
  http::Options options;
  options.address = config_->bind_address;
  options.port = config_->port;
  options.read_timeout = std::chrono::seconds(15);
  options.write_timeout = std::chrono::seconds(300);
  options.header_limit = 16 * 1024;
  options.body_limit = 2 * 1024 * 1024;
  options.body_limit_text = "Failed to buffer the request body: length limit exceeded";
  options.max_connections = 64;
  options.max_per_peer = 16;
  options.max_handlers = 16;
  options.literal_host = true;
  options.reuse_address = true;
  options.backlog = 128;
  options.drain_bound = drain_bound;
  // Loopback and the subnets of the announced addresses, as they are now.
  options.accept_peer = [networks = network_player::interfaces::lan_entries()](std::string_view peer) {
    return peer_allowed(peer, networks);
  };
  auto server = http::Server::start(
      options, [state](const http::Request& request) { return router::route(state, request); });
  if (!server) {
    std::string text = server.error();
    // Cuts the 6 characters of the "bind: " prefix, so the error carries the system's text alone.
    if (text.starts_with("bind: ")) text.erase(0, 6);
    return std::unexpected(DlnaError::io(std::move(text)));
  }
  log::info("DLNA server listening on http://{}:{} (LAN IP {})", config_->bind_address, (*server)->port(),
            network_player::ipv4_text(local_ip));
  http_ = std::move(*server);
  local_ip_ = local_ip;

  SsdpTask advertiser, listener;
  {
    // Copied under the lock and run outside it, so set_ssdp_tasks is never held up by a running
    // task.
    std::lock_guard lock(tasks_mutex);
    advertiser = installed_advertiser ? installed_advertiser : SsdpTask(idle);
    listener = installed_listener ? installed_listener : SsdpTask(idle);
  }
  // Each task owns its copies of the config, token and address, so it can outlive the server when
  // the destructor does not wait for it. An error result or a std::exception is logged here and
  // goes no further, so a failed SSDP task leaves HTTP serving.
  const auto spawn = [&](SsdpTask task, const char* failure) {
    tasks_.push_back(platform::runtime::run_blocking(
        [task = std::move(task), config = config_, token = stop.get_token(), local_ip, failure] {
          try {
            if (auto r = task(config, token, local_ip); !r) log::error("{}{}", failure, r.error().display());
          } catch (const std::exception& e) {
            log::error("{}{}", failure, e.what());
          }
        }));
  };
  spawn(std::move(advertiser), "SSDP advertiser error: ");
  spawn(std::move(listener), "SSDP listener error: ");
  // Set last: a failed bind returns before this, so running() stays false and start can be called
  // again.
  stop_ = std::move(stop);
  return {};
}

std::expected<void, DlnaError> DlnaServer::stop() {
  if (!stop_) return std::unexpected(DlnaError::not_running());
  std::stop_source stop = std::move(*stop_);
  // Moving from the optional leaves it engaged, so this reset is what makes running() false.
  stop_.reset();
  // Requested before the HTTP drain, so the SSDP tasks wind down during those 3 s and not after
  // them.
  stop.request_stop();
  if (http_) {
    http_->stop(std::chrono::duration_cast<std::chrono::milliseconds>(drain_bound));
    http_.reset();
  }
  log::debug("DLNA HTTP server stopped");
  for (auto& t : tasks_) {
    try {
      // get rethrows what escaped the task, hence the catch around each one: the next future is
      // still waited for.
      if (t.valid()) t.get();
    } catch (...) {  // an abnormal end counts as an end
    }
  }
  tasks_.clear();
  log::info("DLNA server stopped");
  return {};
}

}  // namespace kal::core::dlna_server
