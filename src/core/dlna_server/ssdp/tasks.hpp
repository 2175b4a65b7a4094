#pragma once
// Installs the advertiser and the search responder as the SSDP tasks every
// later server start spawns (see server.hpp). Start-up, or a test's set-up.
#include "core/dlna_server/ssdp/advertiser.hpp"
#include "core/dlna_server/ssdp/listener.hpp"

namespace kal::core::dlna_server::ssdp {

void install_ssdp_tasks(AdvertiserTimings timings = {}, ListenerOptions options = {});

}  // namespace kal::core::dlna_server::ssdp
