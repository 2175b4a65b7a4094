#pragma once
// The amplifier remote at the boundary with the page and the settings: the
// switch, the six commands, the start-up restore and the stored receiver
// following its moves.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/db/pool.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::network::amp_remote_command {

using platform::json::Json;

// The remote control is switched on; false at start.
extern std::atomic<bool> ENABLED;

// Starts the session of the amplifier stored as "amp_remote_device"; an
// empty, missing or unreadable text starts nothing and says nothing.
// Blocking (one settings read); never waits for the receiver.
void restore(std::shared_ptr<platform::db::Pool> pool);

// Start-up: the moved-receiver hook and the session's discovery, the switch
// from "amp_remote" (exactly "true"), then `restore_stored` when it is on
// (restore() when none is given). Blocking.
void init(const state::AppState& state, const std::function<void(state::AppState)>& restore_stored = {});

// The receivers on the network (a 2-s search), or [] at once when off.
Json amp_remote_discover();
// Stores the choice and starts its session; its View, or null for none.
Result<Json> amp_remote_select(const state::AppState& state, std::optional<Json> amp);
// Hands a command to the running, connected remote.
Result<void> amp_remote_send(const Json& command);
Json amp_remote_status();
// The cover as a data URL, or null.
Json amp_remote_cover();
// Switches the remote; on, the stored receiver is started again. Stores
// nothing.
void set_amp_remote_enabled(const state::AppState& state, bool enabled);

}  // namespace kal::commands::network::amp_remote_command
