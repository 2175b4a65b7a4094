#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/network/dlna_command.hpp"
#include "commands/network/network_player_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;

constexpr Command rows[] = {
    async<&network::dlna_get_settings, State>("dlna_get_settings"),
    async<&network::dlna_start, State>("dlna_start"),
    async<&network::dlna_status, State>("dlna_status"),
    async<&network::dlna_stop, State>("dlna_stop"),
    async<&network::dlna_update_settings, State, Opt<"friendlyName", std::string>,
          Opt<"port", std::uint16_t>>("dlna_update_settings"),
    async<&network::network_player_select, State, Opt<"id", std::string>>("network_player_select"),
    sync<&network::network_player_selected>("network_player_selected"),
    async<&network::network_players_discover>("network_players_discover"),
    async<&network::set_airplay_enabled, Arg<"enabled", bool>>("set_airplay_enabled"),
    async<&network::set_network_players_enabled, Arg<"enabled", bool>>("set_network_players_enabled"),
};

}  // namespace

std::span<const handler::Command> network_commands() {
  return rows;
}

}  // namespace kal::commands
