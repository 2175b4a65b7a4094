#pragma once
#include "commands/handler/command.hpp"

namespace kal::commands::handler {

// Every command of the program, from all families. Built at first use.
const CommandTable& program_table();

}  // namespace kal::commands::handler
