/*
 * Turns the render decision into environment variables and the two process-wide flags. The
 * software path forces processor drawing throughout; the GPU path settles the DMA-BUF renderer
 * and, in a sandbox, Skia's processor drawing. Each path stores DMABUF_ACTIF to match what it did
 * with the variable, so flag and environment have to change together.
 */
#include "core/render_mode/render_env.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "core/render_mode/render_mode.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::render_mode {
namespace {

constexpr const char* dmabuf_var = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr const char* skia_cpu_var = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// The final 1 replaces a value already exported, so a caller that must respect the user's own
// value tests for it first.
void set(const char* name, const char* value) { ::setenv(name, value, 1); }

// The value when the variable is set and valid UTF-8.
std::optional<std::string> utf8_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !platform::text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

void apply_software(std::string_view reason) {
  log::info("🖥  Render mode : software ({})", reason);
  LOGICIEL_ACTIF.store(true);
  set(dmabuf_var, "1");
  DMABUF_ACTIF.store(false);
  set("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  set(skia_cpu_var, "1");
  set("LIBGL_ALWAYS_SOFTWARE", "1");
  const auto display = utf8_var("DISPLAY");
  // Any GDK_BACKEND already set is kept, even an empty one.
  if (display && !display->empty() && std::getenv("GDK_BACKEND") == nullptr) set("GDK_BACKEND", "x11");
  set("GDK_SCALE", "1");
}

void apply_gpu(std::string_view reason, std::string_view dmabuf_mode, bool sandbox,
               const system_detect::Host& host) {
  bool active = true;
  std::optional<std::string> disable_reason;
  if (const auto present = utf8_var(dmabuf_var)) {
    // A value found in the environment wins over the setting and is left untouched: "0" keeps the
    // renderer on, any other text counts as off.
    active = *present == "0";
  } else if (dmabuf_mode == "off") {
    set(dmabuf_var, "1");
    active = false;
  } else if (dmabuf_mode != "on") {
    // The first reason found wins, so inside the sandbox the machine is not examined. When
    // weak_gpu has no reason to give either, the variable stays unset and the renderer on.
    if (sandbox) {
      disable_reason = "Flatpak";
    } else if (system_detect::detect_nvidia(host)) {
      disable_reason = "NVIDIA proprietary driver";
    } else {
      disable_reason = system_detect::weak_gpu(host);
    }
    if (disable_reason) {
      set(dmabuf_var, "1");
      active = false;
    }
  }
  DMABUF_ACTIF.store(active);
  if (sandbox && std::getenv(skia_cpu_var) == nullptr) {
    set(skia_cpu_var, "1");
    log::info("🖥  Flatpak : pages dessinées par le processeur, composition par le GPU");
  }
  log::info("🖥  Render mode : GPU ({}, DMABUF {} — réglage {}{})", reason, active ? "on" : "off", dmabuf_mode,
            disable_reason ? " : " + *disable_reason : std::string());
}

}  // namespace

void apply_linux_render_env(bool software, std::string_view reason, std::string_view dmabuf_mode, bool sandbox,
                            const system_detect::Host& host) {
  if (software) {
    apply_software(reason);
  } else {
    apply_gpu(reason, dmabuf_mode, sandbox, host);
  }
}

}  // namespace kal::core::render_mode
