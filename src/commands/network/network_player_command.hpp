#pragma once
// The network players' commands: the search of renderers and AirPlay
// receivers, the choice of the output (stored in settings), the current
// output, the two family switches, and the restore of the last choice at
// start. Every body but network_player_selected blocks on the network: the
// blocking pool.
#include <atomic>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/network_player/description.hpp"
#include "core/sender/sender.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::network {

struct DeviceView {
  std::string id;
  std::string name;
  std::string manufacturer;
  std::string model;
  std::optional<std::string> icon_url;
  std::string ip;
  std::string kind;  // "upnp" or "airplay"
};
// {"id", "name", "manufacturer", "model", "icon_url", "ip", "kind"}.
void to_json(nlohmann::ordered_json& json, const DeviceView& view);

// A renderer or an AirPlay receiver.
struct Device {
  std::variant<core::network_player::Renderer, core::sender::AirplayDevice> player;
  const std::string& id() const;
  bool upnp() const { return player.index() == 0; }
  DeviceView view() const;
};

extern std::atomic<bool> UPNP_ENABLED;
extern std::atomic<bool> AIRPLAY_ENABLED;

struct FoundGuard {
  std::unique_lock<std::mutex> lock;
  std::vector<Device>& devices;
};
// The devices of the last search (and the restored output).
FoundGuard found();

Result<std::vector<DeviceView>> network_players_discover();
// Errors: "lecteur inconnu : relancez la recherche", "lecteurs réseau
// désactivés dans les réglages", a settings write's.
Result<void> network_player_select(const state::AppState& state, std::optional<std::string> id);
std::optional<DeviceView> network_player_selected();
Result<void> set_network_players_enabled(bool enabled);
Result<void> set_airplay_enabled(bool enabled);

// Makes `device` (none: the local output) the output of the session and
// of the AirPlay sender. Never fails.
void apply(std::optional<Device> device);
// Drops the devices of switched-off families, and a current output among them.
void drop_disallowed();

// Start-up: the family switches from settings, then the restore of the
// remembered output, unless the user chose one meanwhile.
void init(const state::AppState& state);
void restore(const state::AppState& state);

}  // namespace kal::commands::network
