#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/network/dlna_command.hpp"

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
};

}  // namespace

std::span<const handler::Command> network_commands() {
  return rows;
}

}  // namespace kal::commands
