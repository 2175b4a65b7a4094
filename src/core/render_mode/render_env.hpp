#pragma once
// The webview's environment for the render decision: the variables that
// WebKitGTK, GDK and the GL library read when the webview starts, the DMA-BUF
// renderer choice and the two process-wide flags. Main thread, before GTK.
#include <string_view>

#include "core/system_detect/system_detect.hpp"

namespace kal::core::render_mode {

// `dmabuf_mode` is "on", "off" or "auto"; `sandbox` is true only for an
// automatic GPU start inside a Flatpak sandbox. Sets LOGICIEL_ACTIF and
// DMABUF_ACTIF and logs the outcome. Never fails.
void apply_linux_render_env(bool software, std::string_view reason, std::string_view dmabuf_mode, bool sandbox,
                            const system_detect::Host& host = system_detect::real_host());

}  // namespace kal::core::render_mode
