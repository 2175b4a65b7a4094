/*
 * Reads the arguments of one call and runs its handler behind an exception barrier. run_row wraps
 * the call in an Arguments, sets the thread's count-only flag and invokes the row, which can then
 * pull JSON members and shell objects through that wrapper. The JSON outcome, value or error, is
 * cached without a lock, so an Arguments must not be shared between threads.
 */
#include "commands/handler/arguments.hpp"

#include <fmt/core.h>

#include <exception>
#include <utility>

#include "commands/handler/invoke.hpp"
#include "helper/files/page_path.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"

namespace kal::commands::handler {

Result<void> check_path_argument(const platform::json::Json& value) {
  auto holds_nul = [](const platform::json::Json& v) {
    return v.is_string() && v.get_ref<const std::string&>().find('\0') != std::string::npos;
  };
  bool bad = holds_nul(value);
  if (value.is_array())
    for (const auto& item : value) bad = bad || holds_nul(item);
  if (value.is_object())
    for (const auto& [key, member] : value.items()) {
      // Members under other keys are skipped, so a NUL in a "title" passes. Nested objects are not
      // searched.
      if (!is_path_key(key)) continue;
      bad = bad || holds_nul(member);
      if (member.is_array())
        for (const auto& item : member) bad = bad || holds_nul(item);
    }
  if (bad) return fail(std::string(helper::files::nul_path_text));
  return {};
}

Arguments::Arguments(std::string_view command, const Body& body, const CommandContext& context)
    : command_(command), body_(body), context_(context) {}

std::string Arguments::invalid(std::string_view key, std::string_view cause) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause);
}

Result<const platform::json::Json*> Arguments::member(std::string_view key, bool required) {
  const auto* text = std::get_if<std::string>(&body_);
  if (text == nullptr) {
    return fail(invalid(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                         command_, key)));
  }
  if (!parsed_) {
    // Set before parsing, so a failed parse is not repeated; later reads report the stored error.
    parsed_ = true;
    // An empty body carries no arguments.
    if (text->find_first_not_of(" \t\r\n") != std::string::npos) {
      auto value = platform::json::parse(*text);
      if (value)
        value_ = std::move(*value);
      else
        parse_error_ = std::move(value.error());
    }
  }
  if (parse_error_) return fail(invalid(key, *parse_error_));
  if (value_.is_object()) {
    auto it = value_.find(key);
    // Points into value_, which does not change after the first parse, so it is valid while this
    // object lives. A member holding JSON null gives a non-null pointer, unlike an absent one.
    if (it != value_.end()) return &*it;
  }
  if (required) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return nullptr;
}

Result<state::AppState*> Arguments::state() {
  if (context_.state == nullptr)
    return fail(fmt::format("state not managed for field `state` on command `{}`", command_));
  return context_.state;
}

Result<platform::shell::App*> Arguments::app() {
  if (context_.app == nullptr) return fail(invalid("app", "no application handle"));
  return context_.app;
}

Result<platform::shell::Window*> Arguments::window() {
  if (context_.window == nullptr) return fail(invalid("window", "the calling webview has no window of its own"));
  return context_.window;
}

namespace {

// Per thread, so calls running side by side do not see each other's flag. Work that a handler
// moves to another thread sees that thread's value instead.
thread_local bool counting = false;

// `counting` for the handler's run, restored however it ends.
class CountingScope {
 public:
  // Keeping the old value makes nesting work: a false scope inside a true one puts true back when
  // it ends.
  explicit CountingScope(bool on) : before_(std::exchange(counting, on)) {}
  CountingScope(const CountingScope&) = delete;
  CountingScope& operator=(const CountingScope&) = delete;
  ~CountingScope() { counting = before_; }

 private:
  bool before_;
};

}  // namespace

bool answer_count_only() { return counting; }

Result<std::string> run_row(const Command& row, const CommandCall& call, const CommandContext& context) {
  try {
    Arguments args(call.name, call.body, context);
    // Declared inside the try, so unwinding restores the flag before a catch block runs.
    const CountingScope scope(call.count_only);
    return row.invoke(args);
  } catch (const std::exception& e) {
    std::string text = platform::json::exception_text(e);
    log::error("command {} failed with an exception: {}", call.name, text);
    return fail(std::move(text));
  } catch (...) {
    log::error("command {} failed with an exception: {}", call.name, "panique sans message");
    return fail("panique sans message");
  }
}

}  // namespace kal::commands::handler
