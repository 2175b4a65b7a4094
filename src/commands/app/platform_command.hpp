#pragma once
// What the page learns about the platform at start: the sandbox's features,
// the launch words of this start, and whether the light visual effects suit
// the machine. Synchronous commands: they answer at once.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/system_detect/system_detect.hpp"
#include "platform/result.hpp"

namespace kal::commands::app {

struct PlatformFeatures {
  bool flatpak = false;
  bool exclusive = false;
};
void to_json(nlohmann::ordered_json& json, const PlatformFeatures& features);  // {"flatpak", "exclusive"}

struct LightEffectsAuto {
  bool light = false;
  std::optional<std::string> reason;
};
void to_json(nlohmann::ordered_json& json, const LightEffectsAuto& report);  // {"light", "reason"}

// Asks the Background portal to start the program with the session (or no
// longer). Blocking: the command runs it on the blocking pool. Errors: those
// of sandbox::request_autostart.
Result<void> set_autostart_portal(bool enabled);

// Read afresh on every call: FLATPAK_ID and /dev/snd.
PlatformFeatures get_platform_features();

// The launch words this process was started with; the list is emptied.
std::vector<std::string> take_launch_commands();

// The first reason for the light effects: software drawing, a weak GPU, a
// virtual machine, 2 processors or fewer, 4096 MiB of memory or less.
// Blocking (file reads, one child process).
std::optional<std::string> light_effects_reason(bool software, const core::system_detect::Host& host);

// Computes the report once on the blocking pool. Start-up, after the render
// mode was applied.
void start_light_effects_probe();
// The report of start_light_effects_probe, waiting for it when it is still
// running; computed here when it was never started.
LightEffectsAuto get_light_effects_auto();

}  // namespace kal::commands::app
