#pragma once
// The argument reads of one call: JSON members by key and the shell objects.
// Every failure is already the call's full error text, "invalid args `{key}`
// for command `{name}`: {cause}".
#include <optional>
#include <string>
#include <string_view>

#include "commands/handler/command.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::commands::handler {

class Arguments {
 public:
  // Borrows all three for its own lifetime.
  Arguments(std::string_view command, const Body& body, const CommandContext& context);

  std::string_view command() const { return command_; }

  // The member `key` of the argument object. A body that is not an object, or
  // has no such key, fails for a required key and gives null for an optional
  // one. A raw byte body or JSON text that does not parse fails either way.
  // The text is parsed at the first call, so a command without JSON arguments
  // runs whatever its body holds.
  Result<const platform::json::Json*> member(std::string_view key, bool required);

  Result<state::AppState*> state();
  Result<platform::shell::App*> app();
  Result<platform::shell::Window*> window();

  // "invalid args `{}` for command `{}`: {}"
  std::string invalid(std::string_view key, std::string_view cause) const;

 private:
  std::string_view command_;
  const Body& body_;
  const CommandContext& context_;
  bool parsed_ = false;
  platform::json::Json value_;
  std::optional<std::string> parse_error_;
};

}  // namespace kal::commands::handler
