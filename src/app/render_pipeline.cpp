/*
 * Decides at start whether the webview renders in software or on the GPU, then sets its
 * environment to match. The saved mode, the override, the marker of an earlier GPU start, a
 * remembered failure and the machine probes go into one decision, whose outcome is saved for the
 * next start when it records a failure.
 */
#include "app/render_pipeline.hpp"

#include "core/fontconfig_cache/fontconfig_cache.hpp"
#include "core/gpu_sentinel/gpu_sentinel.hpp"
#include "core/render_mode/render_env.hpp"
#include "core/render_mode/render_mode.hpp"
#include "core/sandbox/sandbox.hpp"
#include "platform/log/log.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::app {
namespace {

using repository::settings::SettingsRepository;
namespace render = core::render_mode;

// A read that fails counts as no row.
std::optional<std::string> read_setting(const std::shared_ptr<platform::db::Pool>& pool, std::string_view key) {
  auto value = SettingsRepository::get(pool, key);
  if (!value) return std::nullopt;
  // Two layers are peeled here: the read succeeded, but the optional inside may still be empty
  // when the key has no row.
  return std::move(*value);
}

}  // namespace

RenderChoice configure_render_pipeline(const std::shared_ptr<platform::db::Pool>& pool,
                               const core::system_detect::Host& host) {
  const render::RenderMode setting_mode = render::parse_or_auto(read_setting(pool, "render_mode"));
  core::fontconfig_cache::remove_mismatched_caches();

  render::DecisionInputs in;
  in.setting_mode = setting_mode;
  in.env_override = render::from_env();
  if (in.env_override) log::info("🖥  KALVESTRA_RENDER override : {}", render::as_str(*in.env_override));
  // The marker must be read before it is disarmed, or the trace of the earlier start would be
  // lost. It is armed again below only if this start uses the GPU.
  in.sentinel_armed = core::gpu_sentinel::is_armed();
  core::gpu_sentinel::disarm();
  // Only the exact text "1" counts; a missing row or a failed read compares unequal and gives
  // false.
  in.remembered_failure = read_setting(pool, "gpu_boot_failed") == "1";
  // The probes are passed as functions, so each one runs only if the decision calls it. They refer
  // to the host by reference and must not be kept beyond this call.
  in.virt = [&host] { return core::system_detect::detect_linux_virt(host); };
  in.steamos = [&host] { return core::system_detect::detect_steamos(host); };

  const render::Decision decision = render::decide(in);
  if (decision.record_failure) {
    (void)SettingsRepository::set(pool, "gpu_boot_failed", "1");
    if (decision.reset_forced_gpu) {
      (void)SettingsRepository::set(pool, "render_mode", "auto");
      log::warn("🖥  Forced GPU mode crashed at last boot → resetting render_mode to auto");
    }
  }
  bool sandbox = false;
  if (!decision.software) {
    core::gpu_sentinel::arm();
    core::gpu_sentinel::BOOTED_GPU.store(true);
    // A GPU mode that was forced leaves this false even inside Flatpak; it takes both an automatic
    // choice and a Flatpak id.
    sandbox = decision.automatic_gpu && core::sandbox::flatpak_id().has_value();
  }
  const std::string_view dmabuf_mode = render::normalize_dmabuf_mode(read_setting(pool, "dmabuf_mode"));
  render::apply_linux_render_env(decision.software, decision.reason, dmabuf_mode, sandbox, host);
  return {decision.software, decision.reason, std::string(dmabuf_mode), sandbox};
}

}  // namespace kal::app
