#pragma once
// Whether the program's tray icon is shown. The page asks before its close
// button hides the window: a hidden window without a tray icon could not be
// brought back. No GTK; any thread.
namespace kal::platform::shell {

// Set by the tray: true only once a status-notifier host is registered on the
// session bus and our icon is built there; false again when the host goes
// away or the icon is removed. False until the tray sets it.
void set_tray_icon_shown(bool shown);
bool tray_icon_shown();

}  // namespace kal::platform::shell
