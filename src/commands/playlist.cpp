#include "commands/handler/families.hpp"

namespace kal::commands {

std::span<const handler::Command> playlist_commands() { return {}; }

}  // namespace kal::commands
