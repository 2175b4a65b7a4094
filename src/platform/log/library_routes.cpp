/*
 * Installs one handler each in GLib, FFmpeg and alsa-lib, and hands what they print to record().
 * Each handler first maps the library's severity to a Level and asks enabled() before any text is
 * built, so a suppressed line costs little. route_library_logs() sets process-wide hooks.
 */
#include "platform/log/library_routes.hpp"

#include <alsa/asoundlib.h>
#include <glib.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/log/log.hpp"

namespace kal::log {
namespace {

// GLib's info level is for lines hidden unless debugging is asked for
// (libvips writes its cache and thread chatter there): our debug.
Level glib_level(GLogLevelFlags flags) {
  // GLib passes a bit mask that can carry extra flags beside the level, hence bit tests instead of
  // equality. The most severe bit is tested first and wins.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
  if (flags & G_LOG_LEVEL_MESSAGE) return Level::Info;
  return Level::Debug;
}

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
  Level level = glib_level(flags);
  if (!enabled(level)) return G_LOG_WRITER_HANDLED;
  std::string_view domain = "default";
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    std::string_view key = fields[i].key;
    // A negative length marks a NUL-terminated string. A field with an explicit length may lack
    // the terminator, so reading it as a C string could run past its end.
    if (fields[i].length >= 0 || !fields[i].value) continue;  // only text fields
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
  }
  std::string target = "glib::";
  target += domain;
  record(level, target, message);
  return G_LOG_WRITER_HANDLED;
}

Level ffmpeg_level(int level) {
  // FFmpeg's numbers grow with verbosity, so each test is an upper bound. AV_LOG_VERBOSE (40) lies
  // above AV_LOG_INFO (32) and below AV_LOG_DEBUG (48), and becomes Debug.
  if (level <= AV_LOG_ERROR) return Level::Error;
  if (level <= AV_LOG_WARNING) return Level::Warn;
  if (level <= AV_LOG_INFO) return Level::Info;
  if (level <= AV_LOG_DEBUG) return Level::Debug;
  return Level::Trace;
}

void ffmpeg_callback(void* avcl, int level, const char* format, va_list args) {
  if (level < 0) return;  // AV_LOG_QUIET
  Level ours = ffmpeg_level(level);
  if (!enabled(ours)) return;
  // FFmpeg keeps in this flag whether the next text starts a new line. It must survive between
  // calls, and one per thread keeps threads from disturbing each other's state.
  thread_local int print_prefix = 1;
  char line[1024];
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
  std::string_view text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (!text.empty()) record(ours, "ffmpeg", text);
}

// alsa-lib's complaints come while devices are probed (unknown PCMs, absent
// cards); the calls' own errors carry what matters: our debug.
void alsa_handler(const char* /*file*/, int /*line*/, const char* function, int err, const char* format, ...) {
  if (!enabled(Level::Debug)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string message = std::string(function ? function : "?") + ": " + text;
  if (err != 0) message += std::string(" (") + snd_strerror(err) + ")";
  record(Level::Debug, "alsa", message);
}

}  // namespace

void route_library_logs() {
  g_log_set_writer_func(glib_writer, nullptr, nullptr);
  av_log_set_callback(ffmpeg_callback);
  snd_lib_error_set_handler(alsa_handler);
}

}  // namespace kal::log
