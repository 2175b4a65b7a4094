#pragma once
// Runs one matched row to its answer, on the calling thread.
#include <string>

#include "commands/handler/command.hpp"

namespace kal::commands::handler {

// Reads the arguments, runs the handler and serialises its result. Never
// throws: an exception from the handler becomes the error, with its text.
Result<std::string> run_row(const Command& row, const CommandCall& call, const CommandContext& context);

}  // namespace kal::commands::handler
