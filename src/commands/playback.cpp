#include "commands/handler/families.hpp"

namespace kal::commands {

std::span<const handler::Command> playback_commands() { return {}; }

}  // namespace kal::commands
