/*
 * Declares the table that ties command names for the amplifier remote, the DLNA server, network
 * players and media servers to the functions that carry them out. Each row wraps one function,
 * given as a template argument, together with the inputs it takes, so the table is a compile-time
 * constant and holds no logic of its own. network_commands() hands the whole table out as a span;
 * the functions themselves come from the four command headers included here.
 */
#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/network/amp_remote_command.hpp"
#include "commands/network/dlna_command.hpp"
#include "commands/network/network_player_command.hpp"
#include "commands/network/server_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;
namespace server = network::server_command;
namespace amp = network::amp_remote_command;

// The inputs in a row follow the order of the function's parameters: dlna_update_settings() takes
// the state, an optional string and an optional 16-bit number, and its row lists State, Opt
// friendlyName and Opt port. A changed signature therefore needs its row changed too. The quoted
// keys are separate from the C++ parameter names, so renaming a parameter leaves the key alone.
// Rows stand in byte order of their names, which puts network_player_selected before
// network_players_discover.
constexpr Command rows[] = {
    sync_on_pool<&amp::amp_remote_cover>("amp_remote_cover"),
    async<&amp::amp_remote_discover>("amp_remote_discover"),
    async<&amp::amp_remote_select, State, Opt<"amp", platform::json::Json>>("amp_remote_select"),
    sync<&amp::amp_remote_send, Arg<"command", platform::json::Json>>("amp_remote_send"),
    sync<&amp::amp_remote_status>("amp_remote_status"),
    async<&network::dlna_get_settings, State>("dlna_get_settings"),
    async<&network::dlna_start, State>("dlna_start"),
    async<&network::dlna_status, State>("dlna_status"),
    async<&network::dlna_stop, State>("dlna_stop"),
    async<&network::dlna_update_settings, State, Opt<"friendlyName", std::string>,
          Opt<"port", std::uint16_t>>("dlna_update_settings"),
    async<&server::get_servers, State, Arg<"profilId", std::int64_t>>("get_servers"),
    async<&network::network_player_select, State, Opt<"id", std::string>>("network_player_select"),
    sync<&network::network_player_selected>("network_player_selected"),
    async<&network::network_players_discover>("network_players_discover"),
    async<&server::offline_add, State, AppHandle, Arg<"paths", std::vector<std::string>>>("offline_add"),
    async<&server::offline_list, State, AppHandle>("offline_list"),
    async<&server::offline_remove, State, AppHandle, Arg<"paths", std::vector<std::string>>>("offline_remove"),
    async<&server::server_add, State, AppHandle, Arg<"profilId", std::int64_t>, Opt<"kind", std::string>,
          Arg<"url", std::string>, Arg<"username", std::string>, Opt<"password", std::string>,
          Opt<"apiKey", std::string>, Opt<"name", std::string>, Arg<"folderIds", std::vector<std::string>>>(
        "server_add"),
    async<&server::server_add_libraries, State, AppHandle, Arg<"serverId", std::int64_t>,
          Arg<"folderIds", std::vector<std::string>>>("server_add_libraries"),
    async<&server::server_browse, Arg<"url", std::string>, Arg<"objectId", std::string>>("server_browse"),
    async<&server::server_discover, State>("server_discover"),
    async<&server::server_folders, State, Arg<"serverId", std::int64_t>>("server_folders"),
    async<&server::server_probe, Opt<"kind", std::string>, Arg<"url", std::string>, Arg<"username", std::string>,
          Opt<"password", std::string>, Opt<"apiKey", std::string>>("server_probe"),
    async<&server::server_remove, State, Arg<"serverId", std::int64_t>>("server_remove"),
    async<&server::server_rename, State, Arg<"serverId", std::int64_t>, Arg<"name", std::string>>("server_rename"),
    async<&server::server_set_enabled, State, Arg<"serverId", std::int64_t>, Arg<"enabled", bool>>(
        "server_set_enabled"),
    async<&server::server_set_pin_playlists, State, Arg<"serverId", std::int64_t>, Arg<"pin", bool>>(
        "server_set_pin_playlists"),
    async<&server::server_set_transcode, State, Arg<"serverId", std::int64_t>, Opt<"format", std::string>,
          Opt<"bitrate", std::int64_t>>("server_set_transcode"),
    async<&server::server_sync, State, AppHandle, Arg<"libraryId", std::int64_t>>("server_sync"),
    async<&server::servers_check, State, Arg<"profilId", std::int64_t>>("servers_check"),
    async<&network::set_airplay_enabled, Arg<"enabled", bool>>("set_airplay_enabled"),
    async<&amp::set_amp_remote_enabled, State, Arg<"enabled", bool>>("set_amp_remote_enabled"),
    async<&network::set_network_players_enabled, Arg<"enabled", bool>>("set_network_players_enabled"),
};

}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run
// and the caller has nothing to free.
std::span<const handler::Command> network_commands() {
  return rows;
}

}  // namespace kal::commands
