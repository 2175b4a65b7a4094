#include <string>

#include "commands/app/reset_command.hpp"
#include "commands/app/settings_command.hpp"
#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"

namespace kal::commands {
namespace {

using namespace handler;

constexpr Command rows[] = {
    async<&app::get_all_settings, State>("get_all_settings"),
    async<&app::get_setting, State, Arg<"key", std::string>>("get_setting"),
    async<&app::reset_application, State>("reset_application"),
    async<&app::set_setting, State, Arg<"key", std::string>, Arg<"value", std::string>>("set_setting"),
};

}  // namespace

std::span<const handler::Command> app_commands() { return rows; }

}  // namespace kal::commands
