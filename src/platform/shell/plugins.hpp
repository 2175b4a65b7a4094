#pragma once
// Private to the shell: the plug-in commands the page calls as
// "plugin:<plugin>|<command>". Every handler runs on the GTK main thread and
// must not block; it answers through the call's reply, now or later.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/shell/grants.hpp"
#include "platform/shell/shell_internal.hpp"

namespace kal::platform::shell::plugins {

using platform::json::Json;

// Events the shell pushes to the page by itself.
inline constexpr std::string_view resized_event = "shell:resized";        // {width, height}, physical
inline constexpr std::string_view moved_event = "shell:moved";            // {x, y}, physical
inline constexpr std::string_view drag_enter_event = "shell:drag-enter";  // {paths, position}
inline constexpr std::string_view drag_over_event = "shell:drag-over";    // {position}
inline constexpr std::string_view drag_drop_event = "shell:drag-drop";    // {paths, position}
inline constexpr std::string_view drag_leave_event = "shell:drag-leave";  // null

struct Call {
  App::Impl* impl = nullptr;
  std::string_view command;  // "set_size"
  Json args;                 // the argument object ({} when the page sent none)
  GrantedCall grant;
  Reply reply;

  // Sends `value` (or the error text) to the page.
  void answer(Result<Json> value) const;
  void ok() const { answer(Json()); }
  void error(std::string text) const { answer(fail(std::move(text))); }

  // "invalid args `{key}` for command `{command}`: {cause}"
  std::string invalid(std::string_view key, std::string_view cause) const;
  // The member `key`: fails when it is required and missing; null when an
  // optional one is missing.
  Result<const Json*> member(std::string_view key, bool required) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
};

using Handler = void (*)(Call&);

struct Command {
  std::string_view key;  // "plugin:window|minimize"
  Handler handler;
};

std::span<const Command> window_commands();
std::span<const Command> dialog_commands();
std::span<const Command> opener_commands();
std::span<const Command> notification_commands();
std::span<const Command> system_commands();  // app, path, process, autostart, tray
std::span<const Command> updater_commands();

// "Command {key} not supported": granted, but the shell offers no such call.
std::string not_supported_text(std::string_view key);

// Pushes one shell event to our page; main thread.
void push_event(App::Impl& impl, std::string_view name, const Json& payload);

// Sends one desktop notification through org.freedesktop.Notifications, body
// escaped when the server reads markup. Asynchronous; `done` gets the
// notification id or the error text. Main thread.
void send_notification(std::string title, std::string body, std::string icon,
                       std::function<void(Result<unsigned>)> done);

}  // namespace kal::platform::shell::plugins
