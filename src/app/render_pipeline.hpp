#pragma once
// The start-up choice of the webview's render mode: settings, environment
// override, GPU start marker, machine; then the webview's environment.
#include <memory>
#include <string>

#include "core/system_detect/system_detect.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::app {

// What the choice handed to the webview's environment.
struct RenderChoice {
  bool software = false;
  std::string reason;
  std::string dmabuf_mode;  // "auto", "on" or "off"
  bool sandbox = false;
};

// Main thread, before the shell is built (it changes the environment).
// Blocking (settings reads and writes, the machine probes); never fails.
RenderChoice configure_render_pipeline(const std::shared_ptr<platform::db::Pool>& pool,
                               const core::system_detect::Host& host = core::system_detect::real_host());

}  // namespace kal::app
