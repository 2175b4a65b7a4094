#include "commands/handler/families.hpp"

namespace kal::commands {

std::span<const handler::Command> tags_commands() { return {}; }

}  // namespace kal::commands
