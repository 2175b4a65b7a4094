#pragma once
// The single routing point between the shell's command bridge and the
// handlers.
#include <string>
#include <string_view>

#include "commands/handler/command.hpp"

namespace kal::commands::handler {

// Matches `call.name` exactly against `table`. No match: returns false and
// leaves `call` untouched (the bridge answers with not_found_text). A match:
// takes the call and returns true. A sync row reads its arguments, runs and
// answers on this thread before returning; an async row does the same in a
// task on the blocking pool and answers from there, in whatever order tasks
// finish. Every matched call is answered exactly once, also when the handler
// throws (with the exception's text). Holds no state and takes no lock.
bool dispatch(const CommandTable& table, const CommandContext& context, CommandCall&& call);

// "Command {} not found", the name unchanged.
std::string not_found_text(std::string_view name);

// dispatch(), answering an unknown name with not_found_text. What the bridge
// calls for every call that reaches the backend.
void handle(const CommandTable& table, const CommandContext& context, CommandCall call);

}  // namespace kal::commands::handler
