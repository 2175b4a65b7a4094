#pragma once
// The media-server account commands: the accounts of a profile with their
// libraries, the offline tracks, the account settings and the removal; and
// what every server command shares. Every body blocks (the blocking pool).
// A database error answers its own text, without a prefix; the commands'
// own refusals are short French texts. None checks which profile owns an
// account.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/handler/command.hpp"
#include "core/subsonic/client_text.hpp"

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

using core::subsonic::client::MusicFolder;
using core::subsonic::client::ServerInfo;

// The answer of a probe: the address the connection settled, the proposed
// name, what the server says of itself, and its music folders.
struct ServerProbe {
  std::string url;
  std::string name;
  ServerInfo info;
  std::vector<MusicFolder> folders;
};
// {"url", "name", "info": {"kind", "version", "open_subsonic", "extensions"}, "folders"}.
void to_json(nlohmann::ordered_json& json, const ServerProbe& probe);

// The waits of the network and sync commands; tests shorten them.
struct Limits {
  std::chrono::milliseconds ping{6'000};     // one account's whole ping
  std::chrono::milliseconds search{3'000};   // an SSDP search window
  std::chrono::milliseconds guard_retry{2'000};  // between tries of a busy import guard
  std::chrono::milliseconds guard_wait{30 * 60'000};  // the background sync's wait for it
};
void set_limits(const Limits& limits);
Limits limits();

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

// The server's own name when it gives one; else the address's host (the
// whole text when it has none), after the server type with its first
// character upper-cased and " · " when there is a type. Pure.
std::string default_name(const ServerInfo& info, std::string_view base);

// Connects once (Backend::connect) and lists the music folders; stores
// nothing. The backend's texts unchanged. Blocking.
Result<ServerProbe> server_probe(const std::optional<std::string>& kind, const std::string& url,
                                 const std::string& username, const std::optional<std::string>& password,
                                 const std::optional<std::string>& api_key);
// Connects, keeps the chosen folders the server has ("aucune bibliothèque
// choisie" when none), upserts the account, stores its credentials
// (store_credentials: the keyring, else the columns; never the password),
// makes the missing libraries and hands every library of the account to the
// background sync. Statement by statement, no transaction. Blocking.
Result<entity::server::ServerEntry> server_add(const state::AppState& state, platform::shell::App& app,
                                               std::int64_t profil_id, const std::optional<std::string>& kind,
                                               const std::string& url, const std::string& username,
                                               const std::optional<std::string>& password,
                                               const std::optional<std::string>& api_key,
                                               const std::optional<std::string>& name,
                                               const std::vector<std::string>& folder_ids);

// One library per folder no library of the account mirrors yet, named
// uniquely in the profile (names compared in kal_lower form), bound to the
// folder; then the profile's default library ensured (its failure ignored).
// Stops at the first failing statement.
Result<void> create_libraries(platform::db::Pool& pool, std::int64_t profil_id, std::int64_t server_id,
                              std::string_view display_name, const std::vector<MusicFolder>& folders);
// The account with its libraries; "serveur inconnu" without a row.
Result<entity::server::ServerEntry> entry(platform::db::Pool& pool, std::int64_t server_id);
// Libraries for more folders of a stored account; only the new ones synced.
Result<entity::server::ServerEntry> server_add_libraries(const state::AppState& state, platform::shell::App& app,
                                                         std::int64_t server_id,
                                                         const std::vector<std::string>& folder_ids);
// The stored account's music folders, as the server orders them.
Result<handler::JsonText> server_folders(const state::AppState& state, std::int64_t server_id);

// The media servers of the network, this program's own (setting "dlna_uuid")
// left out. Never fails.
handler::JsonText server_discover(const state::AppState& state);
// The containers under `object_id` of the server described at `url`.
Result<handler::JsonText> server_browse(const std::string& url, const std::string& object_id);
// [id, reachable] of each enabled account of the profile, in the order the
// pings ended. Stores a missing UDN; finds a lost DLNA account again by its
// UDN (an answer from its own address, on a local subnet) and moves it.
Result<std::vector<std::pair<std::int64_t, bool>>> servers_check(const state::AppState& state,
                                                                 std::int64_t profil_id);

// Syncs one library under the import guard: "deja_en_cours" when it is
// taken, else the sync's own error. Blocking.
Result<void> server_sync(const state::AppState& state, platform::shell::App& app, std::int64_t library_id);
// Syncs the libraries one after the other in a detached task and returns at
// once. A busy guard is tried again every `guard_retry` for `guard_wait`
// (logged once), then given up with a warning; a cancel stops the list; a
// failed library is logged and the next one goes on.
void sync_in_background(platform::shell::App& app, std::shared_ptr<platform::db::Pool> pool,
                        std::vector<std::int64_t> library_ids);
// Background syncs started and not yet ended (tests, diagnostics).
std::size_t background_syncs();

}  // namespace kal::commands::network::server_command
