/*
 * Keeps the render preferences as settings rows and joins them with the machine probes and the
 * DMABUF_ACTIF flag into one RenderModeStatus. The setters normalise the received text before
 * storing it, so odd text is no error; only the database can make them fail. The rows hold what is
 * wanted from the next start, while DMABUF_ACTIF is read as it stands now. notify_ui_ready ends
 * the start: it disarms the sentinel, then may clear the remembered GPU failure.
 */
#include "commands/app/system_command.hpp"

#include "core/gpu_sentinel/gpu_sentinel.hpp"
#include "core/system_sleep/system_sleep.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::commands::app {
namespace {

using repository::settings::SettingsRepository;
namespace render = core::render_mode;

// The probes and the flag: steps shared by every report.
void probe_machine(RenderModeStatus& status, const Host& host) {
  status.virt_kind = core::system_detect::detect_linux_virt(host);
  status.steamos = core::system_detect::detect_steamos(host);
}

std::string save_error(std::string_view key, const platform::db::DbError& error) {
  return "save " + std::string(key) + ": " + error.text();
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const RenderModeStatus& s) {
  json = nlohmann::ordered_json::object();
  json["mode"] = render::as_str(s.mode);
  json["virt_kind"] = s.virt_kind;
  json["steamos"] = s.steamos;
  json["gpu_boot_failed"] = s.gpu_boot_failed;
  json["dmabuf_mode"] = s.dmabuf_mode;
  json["dmabuf_active"] = s.dmabuf_active;
  json["nvidia"] = s.nvidia;
}

void set_sleep_blocked(bool bloquer) {
  core::system_sleep::send(bloquer);
}

bool read_gpu_boot_failed(const state::AppState& state) {
  auto value = SettingsRepository::get(state.pool, "gpu_boot_failed");
  // An absent row is an empty optional, which compares unequal to "1", so it gives false just as a
  // failed read does.
  return value && *value == "1";
}

std::string read_dmabuf_mode(const state::AppState& state) {
  auto value = SettingsRepository::get(state.pool, "dmabuf_mode");
  // A failed read and an absent row both reach the normaliser as nullopt.
  return std::string(render::normalize_dmabuf_mode(value ? std::move(*value) : std::nullopt));
}

Result<RenderModeStatus> get_render_mode(const state::AppState& state, const Host& host) {
  auto stored = SettingsRepository::get(state.pool, "render_mode");
  // Only this read can fail the report; the two other rows fall back to false and "auto".
  if (!stored) return fail("read render_mode: " + stored.error().text());
  RenderModeStatus status;
  status.gpu_boot_failed = read_gpu_boot_failed(state);
  status.mode = render::parse_or_auto(*stored);
  probe_machine(status, host);
  status.dmabuf_mode = read_dmabuf_mode(state);
  status.dmabuf_active = render::DMABUF_ACTIF.load();
  status.nvidia = core::system_detect::detect_nvidia(host);
  return status;
}

Result<RenderModeStatus> set_render_mode(const state::AppState& state, const std::string& value,
                                         const Host& host) {
  const render::RenderMode mode = render::parse_or_auto(value);
  if (auto r = SettingsRepository::set(state.pool, "render_mode", render::as_str(mode)); !r)
    return fail(save_error("render_mode", r.error()));
  // A new choice drops the remembered GPU failure, whatever the row held, so the report below sets
  // false without reading it again.
  if (auto r = SettingsRepository::set(state.pool, "gpu_boot_failed", "0"); !r)
    return fail(save_error("gpu_boot_failed", r.error()));
  log::info("🖥  Render mode updated : {} (effective at next restart)", render::debug_name(mode));
  RenderModeStatus status;
  status.mode = mode;
  status.gpu_boot_failed = false;
  probe_machine(status, host);
  status.dmabuf_mode = read_dmabuf_mode(state);
  status.dmabuf_active = render::DMABUF_ACTIF.load();
  status.nvidia = core::system_detect::detect_nvidia(host);
  return status;
}

Result<RenderModeStatus> set_dmabuf_mode(const state::AppState& state, const std::string& value,
                                         const Host& host) {
  const std::string normalized(render::normalize_dmabuf_mode(value));
  if (auto r = SettingsRepository::set(state.pool, "dmabuf_mode", normalized); !r)
    return fail(save_error("dmabuf_mode", r.error()));
  log::info("🖥  DMA-BUF : réglage {} (effectif au prochain démarrage)", normalized);
  // Only the row has changed: after storing "off" while DMABUF_ACTIF is true, the report says
  // dmabuf_mode "off" and dmabuf_active true.
  return get_render_mode(state, host);
}

Result<void> notify_ui_ready(const state::AppState& state) {
  // Comes before the early returns, so the sentinel is disarmed on a start without GPU too, and
  // even if the database then fails.
  core::gpu_sentinel::disarm();
  // A start without the GPU proves nothing about it, so a remembered failure stays.
  if (!core::gpu_sentinel::BOOTED_GPU.load()) return {};
  if (!read_gpu_boot_failed(state)) return {};
  if (auto r = SettingsRepository::set(state.pool, "gpu_boot_failed", "0"); !r)
    return fail(save_error("gpu_boot_failed", r.error()));
  log::info("🖥  GPU boot confirmed OK → clearing remembered GPU failure");
  return {};
}

}  // namespace kal::commands::app
