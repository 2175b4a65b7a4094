#pragma once
// The start-up choice of the webview's render mode: settings, environment
// override, GPU start marker, machine; then the webview's environment.
#include <memory>

#include "core/system_detect/system_detect.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::app {

// Main thread, before the shell is built (it changes the environment).
// Blocking (settings reads and writes, the machine probes); never fails.
void configure_render_pipeline(const std::shared_ptr<platform::db::Pool>& pool,
                               const core::system_detect::Host& host = core::system_detect::real_host());

}  // namespace kal::app
