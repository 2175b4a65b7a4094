// Routing of the page's plug-in calls: the grant check, then the handler of
// the key. Granted keys without a handler answer "not supported".
#include "platform/shell/plugins.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/json/errors.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"

namespace kal::platform::shell {
namespace plugins {
namespace {

// Gathers the group tables into one vector sorted by key, the order that the binary search in
// find_command relies on. A Command holds its key as a view, so the text behind the keys must live
// as long as the program.
std::vector<Command> all_commands() {
  std::vector<Command> out;
  for (auto part : {window_commands(), dialog_commands(), opener_commands(), notification_commands(),
                    system_commands(), updater_commands()}) {
    out.insert(out.end(), part.begin(), part.end());
  }
  std::sort(out.begin(), out.end(), [](const Command& a, const Command& b) { return a.key < b.key; });
  return out;
}

const Command* find_command(std::string_view key) {
  // Built on the first call and kept. Keys must be unique across the groups: std::sort gives equal
  // keys no fixed order, so which handler wins would be unspecified.
  static const std::vector<Command> commands = all_commands();
  auto it = std::lower_bound(commands.begin(), commands.end(), key,
                             [](const Command& c, std::string_view k) { return c.key < k; });
  // lower_bound stops at the first key not less than the wanted one, which may be a different key:
  // "plugin:window|min" can land on "plugin:window|minimize". The equality test turns that into
  // null.
  return it != commands.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

// Each path calls reply exactly once; a value that cannot be serialised reaches the page as an
// error text.
void Call::answer(Result<Json> value) const {
  if (!value) {
    reply(fail(std::move(value.error())));
    return;
  }
  auto text = platform::json::dump(*value);
  if (!text) {
    reply(fail(std::move(text.error())));
    return;
  }
  reply(std::move(*text));
}

std::string Call::invalid(std::string_view key, std::string_view cause) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

// An explicit null counts as missing. The returned pointer points into args and is good while args
// stays unchanged; for an optional key, callers must test both the error and the pointer.
Result<const Json*> Call::member(std::string_view key, bool required) const {
  auto it = args.find(key);
  if (it != args.end() && !it->is_null()) return &*it;
  if (required) return fail(invalid(key, fmt::format("command {} missing required key {}", command, key)));
  return nullptr;
}

Result<bool> Call::boolean(std::string_view key) const {
  auto v = member(key, true);
  if (!v) return fail(std::move(v.error()));
  // No conversion takes place: 1 or "true" is refused. The pointer itself cannot be null here,
  // since the key was asked for as required.
  if (!(*v)->is_boolean()) return fail(invalid(key, platform::json::invalid_type(**v, "a boolean")));
  return (*v)->get<bool>();
}

Result<std::string> Call::text(std::string_view key) const {
  auto v = member(key, true);
  if (!v) return fail(std::move(v.error()));
  if (!(*v)->is_string()) return fail(invalid(key, platform::json::invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> Call::optional_text(std::string_view key) const {
  auto v = member(key, false);
  if (!v) return fail(std::move(v.error()));
  if (!*v) return std::optional<std::string>();
  if (!(*v)->is_string()) return fail(invalid(key, platform::json::invalid_type(**v, "a string")));
  return std::optional<std::string>((*v)->get<std::string>());
}

std::string not_supported_text(std::string_view key) {
  return "Command " + std::string(key) + " not supported";
}

void push_event(App::Impl& impl, std::string_view name, const Json& payload) {
  auto text = platform::json::dump(payload);
  if (text) deliver_event(impl, std::string(name), std::move(*text));
}

}  // namespace plugins

void handle_plugin_call(App::Impl& impl, std::string key, std::string body, Reply reply) {
  CallOrigin origin;
  origin.local = impl.page_is_ours();
  if (impl.view) {
    const char* uri = webkit_web_view_get_uri(impl.view);
    origin.url = uri ? uri : "";
  }
  origin.window = impl.main_window->label();
  origin.webview = impl.main_window->label();
  auto granted = check_call(key, origin);
  if (!granted) {
    log::debug("plug-in call refused: {}", key);
    reply(fail(std::move(granted.error())));
    return;
  }
  // Looked up after the grant check, so a key without a grant gets the grant's error whether or
  // not a handler exists.
  const plugins::Command* command = plugins::find_command(key);
  if (!command) {
    reply(fail(plugins::not_supported_text(key)));
    return;
  }
  plugins::Call call;
  call.impl = &impl;
  call.grant = std::move(*granted);
  // Set from call.grant after the move, because granted is moved-from by now.
  call.command = call.grant.command;
  call.reply = std::move(reply);
  // A blank body such as " \n" counts as {}; as JSON it would not parse.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    call.args = plugins::Json::object();
  } else {
    auto parsed = platform::json::parse(body);
    if (!parsed) return call.error(fmt::format("invalid args for command `{}`: {}", call.command, parsed.error()));
    if (!parsed->is_object()) {
      return call.error(fmt::format("invalid args for command `{}`: {}", call.command,
                                    platform::json::invalid_type(*parsed, "a map")));
    }
    call.args = std::move(*parsed);
  }
  try {
    // The Call is a local: a handler that answers later must keep its own copy of what it needs,
    // the reply included.
    command->handler(call);
  } catch (const std::exception& e) {
    log::error("plug-in command {} failed: {}", key, e.what());
    call.error(e.what());
  }
}

}  // namespace kal::platform::shell
