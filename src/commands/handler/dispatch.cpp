/*
 * Routes a call by name to its row, which then runs either on the caller's thread or in a pool
 * task; handle() adds the answer for a name that has no row.
 */
#include "commands/handler/dispatch.hpp"

#include <fmt/core.h>

#include <utility>

#include "commands/handler/invoke.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"

namespace kal::commands::handler {

bool dispatch(const CommandTable& table, const CommandContext& context, CommandCall&& call) {
  const Command* row = table.find(call.name);
  if (row == nullptr) return false;
  // A sync row marked on_pool fails this test and goes to the pool below, like an async one.
  if (row->mode == Mode::sync && !row->on_pool) {
    CommandCall owned = std::move(call);
    auto answer = run_row(*row, owned, context);
    owned.reply(std::move(answer));
    return true;
  }
  // The task copies the context but holds only a pointer to the row, so the row must outlive the
  // task.
  platform::runtime::spawn_blocking([row, context, owned = std::move(call)] {
    auto answer = run_row(*row, owned, context);
    owned.reply(std::move(answer));
  });
  return true;
}

std::string not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", platform::text::excerpt(name));
}

void handle(const CommandTable& table, const CommandContext& context, CommandCall call) {
  // Reading call.name after std::move works because the cast itself moves nothing, and dispatch()
  // takes the call only once a row has matched.
  if (!dispatch(table, context, std::move(call))) call.reply(fail(not_found_text(call.name)));
}

}  // namespace kal::commands::handler
