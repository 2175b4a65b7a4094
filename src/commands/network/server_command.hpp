#pragma once
// The media-server account commands: the accounts of a profile with their
// libraries, the offline tracks, the account settings and the removal; and
// what every server command shares. Every body blocks (the blocking pool).
// A database error answers its own text, without a prefix; the commands'
// own refusals are short French texts. None checks which profile owns an
// account.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler/emitter_slot.hpp"
#include "entity/server/offline_item.hpp"
#include "entity/server/server_view.hpp"
#include "helper/event/emitter.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::core::remote {
class Backend;
}
namespace kal::platform::shell {
class App;
}

namespace kal::commands::network::server_command {

// The display text of a database error, unprefixed.
std::string db(const platform::db::DbError& error);
// The stored account's client; exactly ServerRepository::server.
Result<core::remote::Backend> saved_server(platform::db::Pool& pool, std::int64_t id);
// The owning profile, none when there is no such account.
Result<std::optional<std::int64_t>> profile_of(platform::db::Pool& pool, std::int64_t id);

// How the server commands reach the page's events from the application
// handle: the shell's emit by default. Tests put a recording sink here.
void set_emitter_factory(handler::EmitterFactory factory);
helper::event::Emitter emitter(platform::shell::App& app);

// The profile's accounts (by name without regard to case, then id), each
// with its libraries; nothing partial on an error.
Result<std::vector<entity::server::ServerEntry>> get_servers(const state::AppState& state,
                                                             std::int64_t profil_id);

// Every offline track, oldest first; starts the download loop when one waits.
Result<std::vector<entity::server::OfflineItem>> offline_list(const state::AppState& state,
                                                              platform::shell::App& app);
// Marks the remote paths among `paths` pending, each its own statement;
// other paths are skipped. The number of rows added. Then "offline-changed"
// and the download loop; a database error stops at once, without either.
Result<std::uint64_t> offline_add(const state::AppState& state, platform::shell::App& app,
                                  const std::vector<std::string>& paths);
// Removes the rows and their copies (offline_service::remove), then
// "offline-changed"; a database error stops at once, without it.
Result<void> offline_remove(const state::AppState& state, platform::shell::App& app,
                            const std::vector<std::string>& paths);

Result<void> server_set_enabled(const state::AppState& state, std::int64_t server_id, bool enabled);
// The name trimmed of Unicode white space; "nom vide" when nothing is left.
Result<void> server_rename(const state::AppState& state, std::int64_t server_id, const std::string& name);
// "mp3" or "opus" (exact) at a bit rate clamped to 32–320, 192 when none is
// given; no format clears both. "format inconnu : {format}" otherwise.
Result<void> server_set_transcode(const state::AppState& state, std::int64_t server_id,
                                  const std::optional<std::string>& format,
                                  std::optional<std::int64_t> bitrate);
// The account's flag and its playlists' pinned flags, together or not at all.
Result<void> server_set_pin_playlists(const state::AppState& state, std::int64_t server_id, bool pin);

// Deletes the account and everything kept of it in one transaction, then
// its secret in the keyring (a failure logged), then its offline copies and
// cached streams (on the blocking pool, waited for), then repairs the owning
// profile's default library. Only the owner lookup and the deletion can
// fail; a failed deletion keeps the secret.
Result<void> server_remove(const state::AppState& state, std::int64_t server_id);

}  // namespace kal::commands::network::server_command
