#pragma once
// The desktop's autostart entry of the program: a desktop file in the user's
// autostart folder. Blocking file work; any thread; no GTK.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::platform::shell {

// $XDG_CONFIG_HOME/autostart (when absolute), else $HOME/.config/autostart.
// Empty when neither is known.
std::filesystem::path autostart_dir();

// autostart_dir() / "<app_id>.desktop".
std::filesystem::path autostart_file(std::string_view app_id);

// One argument of an Exec line: quoted when it holds a reserved character,
// with the desktop-entry escapes ("%" → "%%", "\" doubled for the string
// level).
std::string desktop_exec_argument(std::string_view arg);

// The entry's text for the program `name` started by `executable`.
std::string autostart_entry(std::string_view name, std::string_view executable);

// True when the entry exists and is not hidden ("Hidden=true").
Result<bool> autostart_enabled(const std::filesystem::path& file);

// Writes the entry atomically (a unique temporary file in the same folder,
// synced, renamed into place); creates the folder when missing.
Result<void> enable_autostart(const std::filesystem::path& file, std::string_view contents);

// Removes the entry; nothing to do when it is missing.
Result<void> disable_autostart(const std::filesystem::path& file);

}  // namespace kal::platform::shell
