#pragma once
// How the webview draws: the user's mode, the environment override, the
// start-up decision between GPU and software drawing, and the process-wide
// flags that describe what this start applied.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::render_mode {

enum class RenderMode { Auto, ForceGpu, ForceSoftware };

// "auto", "force-gpu", "force-software": the setting and JSON text.
std::string_view as_str(RenderMode mode);
// "Auto", "ForceGpu", "ForceSoftware": the log text.
std::string_view debug_name(RenderMode mode);

// The stored "render_mode": ASCII case ignored, no trimming; "gpu" and
// "force-gpu" give ForceGpu, "software" and "force-software" ForceSoftware,
// anything else (nothing included) Auto.
RenderMode parse_or_auto(const std::optional<std::string>& text);

// "KALVESTRA_RENDER", trimmed and ASCII-lowered: "auto", "gpu"/"force-gpu",
// "cpu"/"software"/"force-software". Unset, not UTF-8 or empty: nothing. Any
// other word: nothing, with a warning.
std::optional<RenderMode> from_env();

// Software drawing was applied at this start; never cleared.
extern std::atomic<bool> LOGICIEL_ACTIF;
// The webview keeps its DMA-BUF renderer at this start.
extern std::atomic<bool> DMABUF_ACTIF;

// What the start-up choice knows before it decides.
struct DecisionInputs {
  std::optional<RenderMode> env_override;
  RenderMode setting_mode = RenderMode::Auto;
  bool sentinel_armed = false;
  bool remembered_failure = false;  // "gpu_boot_failed" is exactly "1"
  // Machine probes, called only when the rows before them did not decide.
  std::function<std::optional<std::string>()> virt;
  std::function<bool()> steamos;
};

struct Decision {
  bool software = false;
  std::string reason;
  bool record_failure = false;    // write "gpu_boot_failed" = "1"
  bool reset_forced_gpu = false;  // then write "render_mode" = "auto", with a warning
  bool automatic_gpu = false;     // GPU through the automatic rows, no override: the sandbox may apply
};

// The precedence of override, user mode, marker, remembered failure and
// machine. Pure apart from the probes.
Decision decide(const DecisionInputs& in);

// "on", "off" or "auto" from a stored "dmabuf_mode" (trimmed, case kept).
std::string_view normalize_dmabuf_mode(const std::optional<std::string>& stored);

}  // namespace kal::core::render_mode
