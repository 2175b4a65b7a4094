/*
 * Searches the network for UPnP renderers and AirPlay receivers and makes one of them, or the
 * local player, the output. A search fills a shared list; a selection looks its id up there, stops
 * playback, hands the device to the session or the sender, then stores it in the settings for the
 * restore at start. The list has its own mutex, and another one serialises the changes of output.
 * Where both are held, the choice mutex is taken first, and new code must keep that order.
 */
#include "commands/network/network_player_command.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>

#include "commands/playback/playback.hpp"
#include "core/network_player/search.hpp"
#include "core/network_player/session/session.hpp"
#include "platform/icu/lower.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::commands::network {
namespace {

namespace np = core::network_player;
using repository::settings::SettingsRepository;

// The two searches of a discovery each get this window, but side by side, so it costs about 3
// seconds rather than 6.
constexpr std::chrono::milliseconds search_window{3'000};

std::mutex found_mutex;
std::vector<Device> found_devices;

// A selection (or a family switch) and the restore's apply go one at a
// time; `choices` counts the user's, so the restore never overrides one.
std::mutex choice_mutex;
std::atomic<std::uint64_t> choices{0};

bool family_enabled(const Device& device) { return device.upnp() ? UPNP_ENABLED.load() : AIRPLAY_ENABLED.load(); }

std::optional<Device> current_output() {
  if (auto renderer = np::session::selected()) return Device{std::move(*renderer)};
  if (auto receiver = core::sender::selected()) return Device{std::move(*receiver)};
  return std::nullopt;
}

// A failed read and a missing key both give an empty string, so callers cannot tell one from the
// other.
std::string setting_or_empty(const state::AppState& state, std::string_view key) {
  auto value = SettingsRepository::get(state.pool, key);
  if (!value || !*value) return {};
  return std::move(**value);
}

// Keys are lower-cased once per device rather than at each comparison, and the stable sort leaves
// devices of equal name in the order they came.
void sort_by_name(std::vector<Device>& devices) {
  if (devices.size() < 2) return;
  std::vector<std::pair<std::string, Device>> keyed;
  for (auto& device : devices) keyed.emplace_back(platform::icu::to_lower(device.view().name), std::move(device));
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, Device>::first);
  devices.clear();
  for (auto& [key, device] : keyed) devices.push_back(std::move(device));
}

}  // namespace

std::atomic<bool> UPNP_ENABLED{false};
std::atomic<bool> AIRPLAY_ENABLED{false};

void to_json(nlohmann::ordered_json& json, const DeviceView& view) {
  json = nlohmann::ordered_json::object();
  json["id"] = view.id;
  json["name"] = view.name;
  json["manufacturer"] = view.manufacturer;
  json["model"] = view.model;
  json["icon_url"] = view.icon_url ? nlohmann::ordered_json(*view.icon_url) : nlohmann::ordered_json();
  json["ip"] = view.ip;
  json["kind"] = view.kind;
}

// The lambda's explicit reference return matters: a deduced type would copy the id and leave this
// method referring to a temporary. The result lives only as long as the device.
const std::string& Device::id() const {
  return std::visit([](const auto& p) -> const std::string& { return p.id; }, player);
}

DeviceView Device::view() const {
  if (const auto* r = std::get_if<np::Renderer>(&player))
    return {r->id, r->name, r->manufacturer, r->model, r->icon_url, np::ipv4_text(r->ip), "upnp"};
  const auto& a = std::get<core::sender::AirplayDevice>(player);
  return {a.id, a.name, "", a.model, std::nullopt, np::ipv4_text(a.address), "airplay"};
}

// The guard keeps the list locked for as long as it lives. Hold it briefly and do not call found()
// again on the same thread meanwhile: the mutex is not recursive.
FoundGuard found() { return FoundGuard{std::unique_lock(found_mutex), found_devices}; }

Result<std::vector<DeviceView>> network_players_discover() {
  const bool upnp = UPNP_ENABLED.load();
  const bool airplay = AIRPLAY_ENABLED.load();
  if (!upnp && !airplay) return std::vector<DeviceView>{};
  // AirPlay is searched on the blocking pool while UPnP is searched on this thread; get() below
  // joins the two.
  auto receivers_task = platform::runtime::run_blocking([airplay] {
    return airplay ? core::sender::discover(search_window) : std::vector<core::sender::AirplayDevice>{};
  });
  auto renderers = upnp ? np::discovery::discover(search_window) : std::vector<np::Renderer>{};
  std::vector<core::sender::AirplayDevice> receivers;
  // get() rethrows what the AirPlay search threw; swallowing it leaves that list empty and the
  // renderers still count.
  try {
    receivers = receivers_task.get();
  } catch (...) {
  }
  log::info("📡 {} lecteur(s) UPnP et {} appareil(s) AirPlay trouvé(s)", renderers.size(), receivers.size());
  std::vector<Device> devices;
  for (auto& r : renderers) devices.push_back(Device{std::move(r)});
  for (auto& a : receivers) devices.push_back(Device{std::move(a)});
  // An output in use may not answer the search; adding it keeps it in the list, where a selection
  // by id can find it.
  if (auto output = current_output()) {
    if (std::ranges::none_of(devices, [&](const Device& d) { return d.id() == output->id(); }))
      devices.push_back(std::move(*output));
  }
  sort_by_name(devices);
  std::vector<DeviceView> views;
  for (const auto& d : devices) views.push_back(d.view());
  found().devices = std::move(devices);
  return views;
}

// One side receives the device and the other none, so choosing a renderer also deselects an
// AirPlay receiver, and the reverse; no device clears both.
void apply(std::optional<Device> device) {
  std::optional<np::Renderer> renderer;
  std::optional<core::sender::AirplayDevice> receiver;
  if (device) {
    if (auto* r = std::get_if<np::Renderer>(&device->player)) renderer = std::move(*r);
    else receiver = std::get<core::sender::AirplayDevice>(std::move(device->player));
  }
  np::session::select(std::move(renderer));
  core::sender::select(std::move(receiver));
  core::sender::drop_engine();
}

Result<void> network_player_select(const state::AppState& state, std::optional<std::string> id) {
  std::optional<Device> chosen;
  if (id) {
    {
      // The device is copied out and the list unlocked before the choice mutex is taken, which
      // keeps the lock order and lets a later search replace the list.
      auto list = found();
      const auto it = std::ranges::find_if(list.devices, [&](const Device& d) { return d.id() == *id; });
      if (it == list.devices.end()) return fail("lecteur inconnu : relancez la recherche");
      chosen = *it;
    }
    // A search begun before a family was switched off can still store its devices afterwards, so
    // being listed is not enough.
    if (!family_enabled(*chosen)) return fail("lecteurs réseau désactivés dans les réglages");
  }
  std::lock_guard lock(choice_mutex);
  choices.fetch_add(1);
  playback::stop_all();
  apply(chosen);
  // Both stay empty for the local output, and restore stops at an empty id. An AirPlay receiver
  // leaves only the location empty.
  std::string id_value, location;
  if (chosen) {
    id_value = chosen->id();
    if (const auto* r = std::get_if<np::Renderer>(&chosen->player)) location = r->location;
  }
  // The output has already changed by now: a failed write is reported but does not bring the
  // former one back.
  if (auto written = SettingsRepository::set(state.pool, "network_player_id", id_value); !written)
    return fail(written.error().text());
  if (auto written = SettingsRepository::set(state.pool, "network_player_location", location); !written)
    return fail(written.error().text());
  if (!chosen) {
    log::info("📡 Sortie : retour au lecteur local");
  } else {
    const auto view = chosen->view();
    log::info("📡 Sortie : {} ({}, {})", view.name, view.kind, view.ip);
  }
  return {};
}

std::optional<DeviceView> network_player_selected() {
  if (auto output = current_output()) return output->view();
  return std::nullopt;
}

// Both callers hold the choice mutex and have already stored the new flag, which family_enabled
// reads here. The remembered id stays in the settings, so a later start can restore it once the
// family is on again.
void drop_disallowed() {
  {
    auto list = found();
    std::erase_if(list.devices, [](const Device& d) { return !family_enabled(d); });
  }
  const auto output = current_output();
  if (!output || family_enabled(*output)) return;
  playback::stop_all();
  apply(std::nullopt);
  log::info("📡 Famille de lecteurs désactivée : retour au lecteur local");
}

Result<void> set_network_players_enabled(bool enabled) {
  std::lock_guard lock(choice_mutex);
  choices.fetch_add(1);
  UPNP_ENABLED.store(enabled);
  drop_disallowed();
  return {};
}

Result<void> set_airplay_enabled(bool enabled) {
  std::lock_guard lock(choice_mutex);
  choices.fetch_add(1);
  AIRPLAY_ENABLED.store(enabled);
  drop_disallowed();
  return {};
}

void init(const state::AppState& state) {
  UPNP_ENABLED.store(setting_or_empty(state, "network_players") == "true");
  AIRPLAY_ENABLED.store(setting_or_empty(state, "airplay") == "true");
  if (!UPNP_ENABLED.load() && !AIRPLAY_ENABLED.load()) return;
  restore(state);
}

void restore(const state::AppState& state) {
  // Read before the slow lookup. With 0 here, a selection or family switch during the search makes
  // it 1, and the comparison under the lock then gives up.
  const std::uint64_t since = choices.load();
  const std::string id = setting_or_empty(state, "network_player_id");
  const std::string location = setting_or_empty(state, "network_player_location");
  if (id.empty()) return;
  std::optional<Device> device;
  if (id.starts_with("airplay:")) {
    if (!AIRPLAY_ENABLED.load()) return;
    for (auto& receiver : core::sender::discover(search_window)) {
      if (receiver.id == id) {
        device = Device{std::move(receiver)};
        break;
      }
    }
  } else if (!location.empty() && UPNP_ENABLED.load()) {
    // The stored location passes the same rule as any fetched one.
    if (auto renderer = np::discovery::fetch(location); renderer && renderer->id == id)
      device = Device{std::move(*renderer)};
  }
  if (!device) {
    log::info("📡 Lecteur réseau mémorisé injoignable : sortie locale");
    return;
  }
  // Held through apply, so no selection can come between the check and the change of output.
  std::lock_guard lock(choice_mutex);
  if (choices.load() != since || !family_enabled(*device)) {
    log::info("📡 Lecteur réseau retrouvé, mais une autre sortie a été choisie entre-temps : {}", device->view().name);
    return;
  }
  log::info("📡 Lecteur réseau retrouvé : {}", device->view().name);
  // Copied before apply takes the device, so that the output can be selected by id without a new
  // search.
  found().devices.push_back(*device);
  apply(std::move(device));
}

}  // namespace kal::commands::network
