#pragma once
// Routes the log output of GLib (and GTK, WebKit, GIO) and FFmpeg into the
// program's log under targets of their own ("glib::<domain>", "ffmpeg").

namespace kal::log {

void route_library_logs();

}  // namespace kal::log
