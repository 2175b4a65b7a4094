#pragma once
// One call through the program's dispatcher, as the page makes it.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"
#include "platform/json/json.hpp"
#include "support/deadline.hpp"

namespace kal::test {

// The answer's JSON text or the call's error; "no answer" when none came
// within the deadline.
inline Result<std::string> dispatch_call(const commands::handler::CommandTable& table,
                                         commands::handler::CommandContext& context, std::string name,
                                         std::string body) {
  namespace handler = commands::handler;
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto future = answer->get_future();
  handler::handle(table, context,
                  {std::move(name), std::move(body),
                   [answer](Result<std::string> r) { answer->set_value(std::move(r)); }});
  if (future.wait_for(event_deadline) != std::future_status::ready) return fail("no answer");
  return future.get();
}

// The same through the program's whole table.
inline Result<std::string> dispatch_call(commands::handler::CommandContext& context, std::string name,
                                         std::string body) {
  return dispatch_call(commands::handler::program_table(), context, std::move(name), std::move(body));
}

// The same call read as JSON: the answer, or {"error": text}.
inline platform::json::Json dispatch_json(commands::handler::CommandContext& context, std::string name,
                                          std::string body = "{}") {
  auto r = dispatch_call(context, std::move(name), std::move(body));
  if (!r) return {{"error", r.error()}};
  return platform::json::Json::parse(*r);
}

}  // namespace kal::test
