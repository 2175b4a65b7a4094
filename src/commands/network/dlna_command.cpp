/*
 * Runs the DLNA media server from stored settings and keeps the running instance in one shared
 * slot, state.dlna_server, guarded by its mutex. The settings are read afresh for each answer or
 * start, so a saved change reaches a server only when a new one is built. The start, stop and
 * update commands hold the slot's lock while they start or stop a server, which keeps two of them
 * from acting on it at once. The launch start and the exit stop do the slow part outside the lock.
 */
#include "commands/network/dlna_command.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/net.hpp"
#include "core/dlna_server/server.hpp"
#include "platform/log/log.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::commands::network {
namespace {

namespace dlna = core::dlna_server;
using repository::settings::SettingsRepository;
using Server = std::shared_ptr<dlna::DlnaServer>;

constexpr std::string_view default_name = "Kalvestra Media Server";
constexpr std::uint16_t default_port = 8200;

// Digits with one optional leading "+", within 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // std::from_chars takes no leading "+", so one is removed first; the digit test then turns away
  // "++80" and the empty text.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Out of range and trailing characters both fail: "70000" does not fit 16 bits, and "80x" stops
  // before the end of the text.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

// Two layers come back: an error when the read failed, an empty optional when the key has no
// value. load_settings() relies on the difference to apply its defaults only in the second case.
Result<std::optional<std::string>> read(const state::AppState& state, std::string_view key) {
  auto value = SettingsRepository::get(state.pool, key);
  if (!value) return fail(fmt::format("read {}: {}", key, value.error().text()));
  return std::move(*value);
}

Result<void> save(const state::AppState& state, std::string_view key, std::string_view value) {
  if (auto r = SettingsRepository::set(state.pool, key, value); !r)
    return fail(fmt::format("save {}: {}", key, r.error().text()));
  return {};
}

// Only builds the server; the caller starts it and puts it in the slot once that has worked.
Server make_server(const state::AppState& state, const DlnaSettings& settings) {
  return std::make_shared<dlna::DlnaServer>(build_config(settings),
                                            std::make_shared<dlna::SqliteLibraryProvider>(state.pool));
}

// Takes the slot's lock itself, so call it without holding that lock. The answer is a snapshot
// that another command may change right after.
bool holds_server(const state::AppState& state) {
  std::lock_guard lock(state.dlna_server->mutex);
  return state.dlna_server->server != nullptr;
}

// Compares the detail with the system's own message for EADDRINUSE, then falls back to searching
// the displayed text. The result only chooses which message the launch start logs.
bool address_in_use(const dlna::DlnaError& error) {
  if (error.kind() == dlna::DlnaError::Kind::Io &&
      error.detail() == std::system_category().message(EADDRINUSE))
    return true;
  const auto text = error.display();
  return text.find("10048") != std::string::npos || text.find("Address in use") != std::string::npos ||
         text.find("address already in use") != std::string::npos;
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the answer.
void to_json(nlohmann::ordered_json& json, const DlnaSettings& s) {
  json = nlohmann::ordered_json::object();
  json["enabled"] = s.enabled;
  json["friendly_name"] = s.friendly_name;
  json["port"] = s.port;
  json["uuid"] = s.uuid;
}

void to_json(nlohmann::ordered_json& json, const DlnaStatus& s) {
  json = nlohmann::ordered_json::object();
  json["running"] = s.running;
  json["friendly_name"] = s.friendly_name;
  json["port"] = s.port;
  if (s.url) {
    json["url"] = *s.url;
  } else {
    // The key stays present as null when there is no address, so the object has the same four keys
    // in both states.
    json["url"] = nullptr;
  }
}

Result<DlnaSettings> load_settings(const std::shared_ptr<platform::db::Pool>& pool) {
  // A state made only to reach read(): the pool is set and the other members are null, so it must
  // not go to code that uses the server slot.
  const state::AppState state{pool, nullptr, nullptr};
  DlnaSettings settings;
  auto enabled = read(state, "dlna_enabled");
  if (!enabled) return fail(std::move(enabled.error()));
  settings.enabled = *enabled && **enabled == "true";
  auto name = read(state, "dlna_friendly_name");
  if (!name) return fail(std::move(name.error()));
  settings.friendly_name = name->value_or(std::string(default_name));
  auto port = read(state, "dlna_port");
  if (!port) return fail(std::move(port.error()));
  // A missing row and a text that does not parse both give the default: "8300" gives 8300, "abc"
  // gives 8200.
  settings.port = *port ? parse_port(**port).value_or(default_port) : default_port;
  auto uuid = read(state, "dlna_uuid");
  if (!uuid) return fail(std::move(uuid.error()));
  if (*uuid) {
    settings.uuid = std::move(**uuid);
  } else {
    // Made once and saved, so later loads return the same uuid. This makes the first load a write
    // as well, and a failed save fails the load rather than returning an id that would differ next
    // time.
    settings.uuid = platform::random::uuid_v4();
    if (auto r = SettingsRepository::set(pool, "dlna_uuid", settings.uuid); !r)
      return fail("write dlna_uuid: " + r.error().text());
  }
  return settings;
}

dlna::DlnaConfig build_config(const DlnaSettings& settings) {
  // Filled by position: name and uuid are both strings, so swapping them would still compile.
  return {settings.friendly_name, settings.uuid, settings.port, "0.0.0.0"};
}

DlnaStatus build_status(const DlnaSettings& settings, bool running) {
  DlnaStatus status{running, settings.friendly_name, settings.port, std::nullopt};
  // The address is looked up at each call, and the port is the one in the settings passed in.
  if (running)
    status.url = fmt::format("http://{}:{}", core::network_player::ipv4_text(dlna::detect_local_ipv4()),
                             settings.port);
  return status;
}

Result<DlnaSettings> dlna_get_settings(const state::AppState& state) {
  return load_settings(state.pool);
}

Result<DlnaStatus> dlna_status(const state::AppState& state) {
  auto settings = load_settings(state.pool);
  if (!settings) return fail(std::move(settings.error()));
  return build_status(*settings, holds_server(state));
}

Result<DlnaStatus> dlna_start(const state::AppState& state) {
  // Held over the whole start, so a second dlna_start() waits, then finds the slot filled and
  // answers with the running status instead of starting another server.
  std::lock_guard lock(state.dlna_server->mutex);
  auto settings = load_settings(state.pool);
  if (!settings) return fail(std::move(settings.error()));
  if (state.dlna_server->server) return build_status(*settings, true);
  auto server = make_server(state, *settings);
  if (auto started = server->start(); !started)
    return fail("DLNA start failed: " + started.error().display());
  // Stored only after start() has succeeded; a failed start leaves the slot empty and
  // "dlna_enabled" unchanged.
  state.dlna_server->server = std::move(server);
  if (auto saved = save(state, "dlna_enabled", "true"); !saved) return fail(std::move(saved.error()));
  return build_status(*settings, true);
}

Result<DlnaStatus> dlna_stop(const state::AppState& state) {
  std::lock_guard lock(state.dlna_server->mutex);
  if (Server server = std::move(state.dlna_server->server)) {
    // The slot is emptied before stop() is called, so a server whose stop fails is not offered as
    // running afterwards.
    state.dlna_server->server = nullptr;
    if (auto stopped = server->stop(); !stopped)
      return fail("DLNA stop failed: " + stopped.error().display());
  }
  // Saved even when no server was running, so the next launch does not start one.
  if (auto saved = save(state, "dlna_enabled", "false"); !saved) return fail(std::move(saved.error()));
  auto settings = load_settings(state.pool);
  if (!settings) return fail(std::move(settings.error()));
  return DlnaStatus{false, settings->friendly_name, settings->port, std::nullopt};
}

Result<DlnaStatus> dlna_update_settings(const state::AppState& state,
                                        std::optional<std::string> friendly_name,
                                        std::optional<std::uint16_t> port) {
  if (friendly_name) {
    const auto trimmed = platform::text::trim(*friendly_name);
    if (trimmed.empty()) return fail("friendly_name cannot be empty");
    if (auto saved = save(state, "dlna_friendly_name", trimmed); !saved)
      return fail(std::move(saved.error()));
  }
  if (port) {
    // The type already limits the port to 65535, which leaves 0 as the only value to refuse.
    if (*port == 0) return fail("port must be > 0");
    if (auto saved = save(state, "dlna_port", std::to_string(*port)); !saved)
      return fail(std::move(saved.error()));
  }
  const bool running = holds_server(state);
  if (running) {
    std::lock_guard lock(state.dlna_server->mutex);
    // The old server is stopped before the new one starts, because both use the same port when
    // only the name has changed.
    if (Server old = std::move(state.dlna_server->server)) {
      state.dlna_server->server = nullptr;
      if (auto stopped = old->stop(); !stopped)
        return fail("DLNA restart (stop) failed: " + stopped.error().display());
    }
    // Read again here to pick up the name and port saved above.
    auto settings = load_settings(state.pool);
    if (!settings) return fail(std::move(settings.error()));
    auto server = make_server(state, *settings);
    if (auto started = server->start(); !started)
      return fail("DLNA restart (start) failed: " + started.error().display());
    state.dlna_server->server = std::move(server);
  }
  auto settings = load_settings(state.pool);
  if (!settings) return fail(std::move(settings.error()));
  return build_status(*settings, running);
}

std::string port_in_use_message(std::uint16_t port) {
  return fmt::format(
      "DLNA auto-start: port {} déjà utilisé.\n"
      "Causes possibles :\n"
      "• Une instance précédente de Kalvestra est encore en cours d'exécution.\n"
      "• Un autre serveur DLNA tourne sur ta machine (Plex, Jellyfin, MiniDLNA,\n"
      "Windows Media Player Network Sharing).\n"
      "• Un autre processus écoute sur ce port.\n"
      "Solutions :\n"
      "• Vérifier les apps en cours (Gestionnaire de tâches Windows / ps -ef).\n"
      "• Changer le port dans Réglages → Réseau → Port HTTP.\n"
      "• Désactiver l'auto-start DLNA dans les réglages.",
      port);
}

// The state is taken by value, so the task holds its own copy while it runs.
void auto_start_if_enabled(state::AppState state) {
  auto settings = load_settings(state.pool);
  if (!settings) {
    log::warn("DLNA auto-start: cannot load settings ({}), skipping", settings.error());
    return;
  }
  if (!settings->enabled) return;
  log::debug("DLNA auto-start: launching server (enabled in settings)");
  // Started without the slot's lock, so commands need not wait for it; the lock is taken further
  // down just to swap the server in.
  auto server = make_server(state, *settings);
  if (auto started = server->start(); !started) {
    if (address_in_use(started.error())) {
      log::error("{}", port_in_use_message(settings->port));
    } else {
      log::error("DLNA auto-start failed: {}", started.error().display());
    }
    return;
  }
  Server replaced;
  {
    std::lock_guard lock(state.dlna_server->mutex);
    replaced = std::exchange(state.dlna_server->server, std::move(server));
  }
  replaced.reset();  // outside the lock: its stop signal closes, nobody waits
  log::debug("DLNA server running");
}

void stop_at_exit(const state::AppState& state, std::chrono::milliseconds slot_wait) {
  // A state may carry no slot at all, as the one built in load_settings() does.
  if (!state.dlna_server) return;
  Server server;
  {
    std::unique_lock lock(state.dlna_server->mutex, std::defer_lock);
    // A start, stop or restart holds the lock while it works, so an unbounded wait here could hold
    // up the exit for as long as that takes.
    if (!lock.try_lock_for(slot_wait)) {
      log::warn("DLNA server not stopped at exit: the server is busy");
      return;
    }
    server = std::move(state.dlna_server->server);
    state.dlna_server->server = nullptr;
  }
  // Runs after the lock is released. Unlike dlna_stop() it leaves "dlna_enabled" alone, so a
  // server that was enabled starts again at the next launch.
  if (server) (void)server->stop();
}

}  // namespace kal::commands::network
