#pragma once
// The DLNA media server's settings, its five commands, the start at launch
// and the stop at exit. Every body blocks (settings rows, a server start or
// stop that waits for its tasks): the blocking pool, never the window's
// thread. Errors are the commands' own English texts.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "core/dlna_server/config.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::network {

struct DlnaSettings {
  bool enabled = false;
  std::string friendly_name;
  std::uint16_t port = 8200;
  std::string uuid;
};

struct DlnaStatus {
  bool running = false;
  std::string friendly_name;
  std::uint16_t port = 0;
  std::optional<std::string> url;  // exactly while running
};

// {"enabled", "friendly_name", "port", "uuid"}.
void to_json(nlohmann::ordered_json& json, const DlnaSettings& settings);
// {"running", "friendly_name", "port", "url"}.
void to_json(nlohmann::ordered_json& json, const DlnaStatus& status);

// "dlna_enabled" (only "true" enables), "dlna_friendly_name", "dlna_port"
// (8200 unless it parses) and "dlna_uuid", made and saved the first time.
// Errors: "read {key}: {}", "write dlna_uuid: {}".
Result<DlnaSettings> load_settings(const std::shared_ptr<platform::db::Pool>& pool);
// Bound to 0.0.0.0.
core::dlna_server::DlnaConfig build_config(const DlnaSettings& settings);
// With the current LAN address in `url` when running.
DlnaStatus build_status(const DlnaSettings& settings, bool running);

Result<DlnaSettings> dlna_get_settings(const state::AppState& state);
Result<DlnaStatus> dlna_status(const state::AppState& state);
// Starts the server unless one runs, then saves "dlna_enabled" "true".
Result<DlnaStatus> dlna_start(const state::AppState& state);
// Stops the server if one runs and saves "dlna_enabled" "false".
Result<DlnaStatus> dlna_stop(const state::AppState& state);
// Saves the trimmed name and the port given, then restarts a running server.
Result<DlnaStatus> dlna_update_settings(const state::AppState& state,
                                        std::optional<std::string> friendly_name,
                                        std::optional<std::uint16_t> port);

// Start-up task 1: starts the server when "dlna_enabled" is "true". Reports
// only through the log.
void auto_start_if_enabled(state::AppState state);

// The exit step: takes the server out of the slot and stops it (byebyes,
// transfers drained). Waits at most `slot_wait` for a command holding the
// slot; gives up then. Blocks.
void stop_at_exit(const state::AppState& state,
                  std::chrono::milliseconds slot_wait = std::chrono::seconds(3));

// The ten lines the auto-start logs when its port is taken.
std::string port_in_use_message(std::uint16_t port);

}  // namespace kal::commands::network
