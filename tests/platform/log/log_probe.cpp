// Runs the logger in a process of its own: each argument is one action.
//   <level>:<target>:<message>   a record (level: error warn info debug trace;
//                                the target ends at the last colon)
//   glib:<domain>:<message>      a GLib warning of that domain
//   glib-info:<domain>:<message> a GLib info line (libvips' chatter)
//   glib-message:<domain>:<msg>  a GLib message
//   ffmpeg:<message>             an FFmpeg warning
//   alsa:<pcm>                   alsa-lib asked to open that PCM
//   panic:<message>              a panic with a text payload
//   panic-int                    an exception that carries no text
//   thread-panic:<message>       a panic on a raw thread
#include <alsa/asoundlib.h>
#include <glib.h>

extern "C" {
#include <libavutil/log.h>
}

#include <string>
#include <string_view>
#include <thread>

#include "platform/log/library_routes.hpp"
#include "platform/log/log.hpp"
#include "platform/log/logger.hpp"
#include "platform/log/panic.hpp"

using kal::log::Level;

static Level level_of(std::string_view name) {
  if (name == "error") return Level::Error;
  if (name == "warn") return Level::Warn;
  if (name == "info") return Level::Info;
  if (name == "debug") return Level::Debug;
  return Level::Trace;
}

int main(int argc, char** argv) {
  kal::log::install_default_panic_report();
  kal::log::init_logger();
  kal::log::route_library_logs();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto colon = arg.find(':');
    std::string head = arg.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : arg.substr(colon + 1);
    if (head == "panic") kal::panic(rest);
    if (head == "panic-int") throw 42;
    if (head == "thread-panic") std::thread([&] { kal::panic(rest); }).join();
    if (head == "alsa") {
      snd_pcm_t* pcm = nullptr;
      if (snd_pcm_open(&pcm, rest.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0)
        snd_pcm_close(pcm);
      continue;
    }
    if (head == "ffmpeg") {
      av_log(nullptr, AV_LOG_WARNING, "%s\n", rest.c_str());
      continue;
    }
    auto second = rest.rfind(':');
    std::string target = rest.substr(0, second);
    std::string message = rest.substr(second + 1);
    if (head == "glib" || head == "glib-info" || head == "glib-message") {
      const GLogLevelFlags level = head == "glib"        ? G_LOG_LEVEL_WARNING
                                   : head == "glib-info" ? G_LOG_LEVEL_INFO
                                                         : G_LOG_LEVEL_MESSAGE;
      g_log(target.c_str(), level, "%s", message.c_str());
      continue;
    }
    kal::log::record(level_of(head), target, message);
  }
  return 0;
}
