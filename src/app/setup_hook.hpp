#pragma once
// The shell's setup hook: sleep inhibition, the tray icon with its menu, the
// pointer and web-process handlers of the main window, then the start-up
// tasks. Runs once, on the main thread, when the main window exists.
#include <filesystem>

#include "platform/shell/shell.hpp"

namespace kal::app {

void setup_hook(platform::shell::App& app);

// Where the tray icon's PNG goes: $XDG_RUNTIME_DIR/app/$FLATPAK_ID/tray-icon
// inside a sandbox (with XDG_RUNTIME_DIR set), else the user's runtime
// folder's "kalvestra/tray-icon".
std::filesystem::path tray_icon_dir();

// What the tray's menu entries do: "show" shows, unminimises and focuses the
// main window; "quit" exits with status 0; any other id nothing.
void on_tray_menu(platform::shell::App& app, std::string_view id);

// The main view's web process ended: logged; after a crash in GPU mode the
// failure is recorded and the program restarts in software mode.
void on_web_process_end(platform::shell::App& app, platform::shell::WebProcessEnd reason);

}  // namespace kal::app
