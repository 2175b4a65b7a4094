#pragma once
// The argument reads of one call: JSON members by key and the shell objects.
// Every failure is already the call's full error text, "invalid args `{key}`
// for command `{name}`: {cause}".
#include <optional>
#include <string>
#include <string>
#include <string_view>

#include "commands/handler/command.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::commands::handler {

// Argument keys whose texts are file system paths (a text, or an array of texts).
inline constexpr std::string_view path_keys[] = {"path",   "paths",   "directory", "dir",
                                                 "files",  "folder",  "source",    "oldRoot",
                                                 "newRoot", "destination", "avatar"};

constexpr bool is_path_key(std::string_view key) {
  for (auto k : path_keys)
    if (k == key) return true;
  return false;
}

// Arguments checked by check_path_argument: the path keys, and the record
// payloads whose path members are checked one level down.
constexpr bool holds_paths(std::string_view key) { return is_path_key(key) || key == "payload"; }

// "Invalid path: …" for a path text (or one in an array, or a path member of
// an object) holding a NUL byte, which no file name can hold and which C calls
// would silently cut.
Result<void> check_path_argument(const platform::json::Json& value);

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
