#pragma once
// The render-mode report and preferences. Blocking (settings rows, the
// machine probes, one child process); errors are the commands' own texts.
// A changed preference takes effect at the next start.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/render_mode/render_mode.hpp"
#include "core/system_detect/system_detect.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::app {

struct RenderModeStatus {
  core::render_mode::RenderMode mode = core::render_mode::RenderMode::Auto;  // the stored preference
  std::optional<std::string> virt_kind;
  bool steamos = false;
  bool gpu_boot_failed = false;
  std::string dmabuf_mode = "auto";  // "auto", "on" or "off"
  bool dmabuf_active = false;        // this start
  bool nvidia = false;
};

// {"mode", "virt_kind", "steamos", "gpu_boot_failed", "dmabuf_mode",
// "dmabuf_active", "nvidia"}.
void to_json(nlohmann::ordered_json& json, const RenderModeStatus& status);

using core::system_detect::Host;
using core::system_detect::real_host;

// Error: "read render_mode: " + database error.
Result<RenderModeStatus> get_render_mode(const state::AppState& state, const Host& host);
inline Result<RenderModeStatus> get_render_mode(const state::AppState& state) {
  return get_render_mode(state, real_host());
}

// Stores the parsed mode and "gpu_boot_failed" = "0".
// Error: "save render_mode: …" or "save gpu_boot_failed: …".
Result<RenderModeStatus> set_render_mode(const state::AppState& state, const std::string& value,
                                         const Host& host);
inline Result<RenderModeStatus> set_render_mode(const state::AppState& state, const std::string& value) {
  return set_render_mode(state, value, real_host());
}

// Stores "on", "off" or "auto" (trimmed, case kept), then answers the report.
// Error: "save dmabuf_mode: …", then those of get_render_mode.
Result<RenderModeStatus> set_dmabuf_mode(const state::AppState& state, const std::string& value,
                                         const Host& host);
inline Result<RenderModeStatus> set_dmabuf_mode(const state::AppState& state, const std::string& value) {
  return set_dmabuf_mode(state, value, real_host());
}

// The page is shown: removes the GPU start marker and, after a GPU start,
// forgets a remembered GPU failure. Error: "save gpu_boot_failed: …".
Result<void> notify_ui_ready(const state::AppState& state);

// The wanted sleep state for thread "veille" (true: keep the system awake);
// nothing before it runs. Never waits for D-Bus.
void set_sleep_blocked(bool bloquer);

// "gpu_boot_failed" is exactly "1"; a failed read is false.
bool read_gpu_boot_failed(const state::AppState& state);
// "dmabuf_mode" normalised; a failed read is "auto".
std::string read_dmabuf_mode(const state::AppState& state);

}  // namespace kal::commands::app
