#pragma once
// One call through the program's dispatcher and command table, answered
// within 60 s: the answer's JSON, or {"error": text} (also "timeout").
// Link kal_commands.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"
#include "platform/json/json.hpp"

namespace kal::test {

inline platform::json::Json dispatch_call(const commands::handler::CommandContext& context, const std::string& name,
                                          const std::string& body = "{}") {
  namespace handler = commands::handler;
  using Json = platform::json::Json;
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto future = answer->get_future();
  handler::handle(handler::program_table(), context,
                  {name, body, [answer](Result<std::string> r) { answer->set_value(std::move(r)); }});
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {{"error", "timeout"}};
  auto r = future.get();
  if (!r) return {{"error", r.error()}};
  return Json::parse(*r);
}

}  // namespace kal::test
