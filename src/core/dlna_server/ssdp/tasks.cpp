/*
 * Binds the timings and options into two closures and hands them to set_ssdp_tasks, advertiser
 * first, listener second.
 */
#include "core/dlna_server/ssdp/tasks.hpp"

#include "core/dlna_server/server.hpp"

namespace kal::core::dlna_server::ssdp {

void install_ssdp_tasks(AdvertiserTimings timings, ListenerOptions options) {
  // Each closure owns a copy of its settings because it runs after this call has returned;
  // run_listener receives a reference into that copy.
  set_ssdp_tasks(
      [timings](std::shared_ptr<const DlnaConfig> config, std::stop_token stop,
                network_player::Ipv4 local_ip) {
        return run_advertiser(std::move(config), std::move(stop), local_ip, timings);
      },
      [options = std::move(options)](std::shared_ptr<const DlnaConfig> config, std::stop_token stop,
                                     network_player::Ipv4 local_ip) {
        return run_listener(std::move(config), std::move(stop), local_ip, options);
      });
}

}  // namespace kal::core::dlna_server::ssdp
