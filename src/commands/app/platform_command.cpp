/*
 * Answers the page's questions about the sandbox, the launch words and the light effects. The
 * machine check is slow, so start_light_effects_probe publishes a shared future and a pool task
 * fills it; get_light_effects_auto waits on that same result. The render mode must be settled
 * first, because the task reads the software-drawing flag when it runs.
 */
#include "commands/app/platform_command.hpp"

#include <future>
#include <memory>
#include <mutex>

#include "core/launch_args/launch_args.hpp"
#include "core/render_mode/render_mode.hpp"
#include "core/sandbox/sandbox.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::commands::app {
namespace {

namespace detect = core::system_detect;

// At most 4096 whole MiB.
constexpr std::uint64_t light_memory_limit_kib = 4'195'328;

LightEffectsAuto compute_report() {
  LightEffectsAuto report;
  report.reason = light_effects_reason(core::render_mode::LOGICIEL_ACTIF.load(), detect::real_host());
  report.light = report.reason.has_value();
  return report;
}

std::mutex probe_mutex;
std::shared_future<LightEffectsAuto> probe;  // valid once started

}  // namespace

void to_json(nlohmann::ordered_json& json, const PlatformFeatures& f) {
  json = nlohmann::ordered_json::object();
  json["flatpak"] = f.flatpak;
  json["exclusive"] = f.exclusive;
}

void to_json(nlohmann::ordered_json& json, const LightEffectsAuto& r) {
  json = nlohmann::ordered_json::object();
  json["light"] = r.light;
  json["reason"] = r.reason;
}

Result<void> set_autostart_portal(bool enabled) {
  return core::sandbox::request_autostart(enabled);
}

PlatformFeatures get_platform_features() {
  return {core::sandbox::flatpak_id().has_value(), core::sandbox::exclusive_possible()};
}

std::vector<std::string> take_launch_commands() {
  std::vector<std::string> out;
  for (std::string_view command : core::launch_args::take_pending()) out.emplace_back(command);
  return out;
}

std::optional<std::string> light_effects_reason(bool software, const detect::Host& host) {
  // The first match wins, so a virtual machine with 2 processors reports the virtual machine, not
  // the processors. Software drawing comes first and needs no look at the host.
  if (software) return "software rendering";
  if (auto weak = detect::weak_gpu(host)) return weak;
  if (auto kind = detect::detect_linux_virt(host)) return "virtual machine (" + *kind + ")";
  if (const unsigned cpus = detect::usable_cpus(host); cpus <= 2) return std::to_string(cpus) + " CPU cores";
  // The limit is 4097 × 1024 KiB, and the division drops the remainder: 4195327 KiB is reported as
  // 4096 MiB, while 4195328 KiB gives no reason. An unreadable memory size gives none either.
  if (auto kib = detect::mem_total_kib(host); kib && *kib < light_memory_limit_kib)
    return std::to_string(*kib / 1024) + " MiB RAM";
  return std::nullopt;
}

void start_light_effects_probe() {
  std::lock_guard lock(probe_mutex);
  // The future is valid from the moment it is published, not once the report is ready, so a second
  // call starts nothing.
  if (probe.valid()) return;
  // A promise can only be moved; the shared pointer lets the task be copied.
  auto promise = std::make_shared<std::promise<LightEffectsAuto>>();
  probe = promise->get_future().share();
  platform::runtime::spawn_blocking([promise] {
    try {
      promise->set_value(compute_report());
    } catch (...) {
      // Stored failures are rethrown by get(), so a waiting caller is released.
      promise->set_exception(std::current_exception());
    }
  });
}

LightEffectsAuto get_light_effects_auto() {
  std::shared_future<LightEffectsAuto> current;
  {
    std::lock_guard lock(probe_mutex);
    // Copied under the lock, waited on outside it.
    current = probe;
  }
  if (!current.valid()) return compute_report();
  return current.get();
}

}  // namespace kal::commands::app
