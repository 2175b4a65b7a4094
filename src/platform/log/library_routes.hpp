#pragma once
// Routes the log output of GLib (and GTK, WebKit, GIO), FFmpeg and alsa-lib
// into the program's log under targets of their own ("glib::<domain>",
// "ffmpeg", "alsa").

namespace kal::log {

void route_library_logs();

}  // namespace kal::log
