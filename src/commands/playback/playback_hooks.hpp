#pragma once
// What the playback commands ask of subsystems that are installed at start:
// the network-renderer session, the remote-track service and the feedback
// of remote tracks to their media server. Until one is installed, its
// stand-in answers: no renderer session, no media-server account (a
// "remote://" path cannot be prepared), feedback dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "entity/server/feedback.hpp"
#include "helper/event/emitter.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::commands::playback {

// Takes the feedback of one "remote://" path. Called on the caller's
// thread; it must return at once (real work goes to a task of its own) and
// never fails its caller.
using FeedbackSender = std::function<void(std::shared_ptr<platform::db::Pool> pool, std::string path,
                                          entity::server::Feedback feedback)>;

// How long prepare waits for a remote track's audio.
enum class WaitMode { none = 0, head = 1, whole = 2 };

// The session's answer without a renderer.
inline constexpr const char* no_renderer_text = "aucun lecteur réseau choisi";

// A station for the renderer: its resolved stream, name, directory codec
// (none: MP3) and logo.
struct RadioStream {
  std::string url;
  std::string title;
  std::optional<std::string> codec;
  std::optional<std::string> logo;
};

struct PlaybackHooks {
  // A network renderer is the selected output.
  std::function<bool()> session_is_active = [] { return false; };
  // The renderer start of `path` (the local engine is already stopped); it
  // emits its own progress. Its error ends the start. Blocking.
  std::function<Result<void>(helper::event::Emitter, const std::string&)> session_play =
      [](helper::event::Emitter, const std::string&) -> Result<void> { return fail(no_renderer_text); };
  // Announces the renderer's next track; failures are silent. Blocking.
  std::function<void()> session_prepare_next = [] {};
  // Starts a station on the renderer; it emits its own progress. Blocking.
  std::function<Result<void>(helper::event::Emitter, const RadioStream&)> session_play_stream =
      [](helper::event::Emitter, const RadioStream&) -> Result<void> { return fail(no_renderer_text); };
  // Renderer stop, pause toggle and seek (seconds). Blocking.
  std::function<Result<void>()> session_stop = []() -> Result<void> { return fail(no_renderer_text); };
  std::function<Result<void>()> session_toggle_pause = []() -> Result<void> { return fail(no_renderer_text); };
  std::function<Result<void>(double)> session_seek = [](double) -> Result<void> { return fail(no_renderer_text); };
  // The renderer playback's position and duration (seconds).
  std::function<std::pair<double, double>()> session_progress = [] { return std::pair<double, double>(0.0, 0.0); };
  // Prepares the renderer's next track (none: clears it); failures are the
  // session's to log. Blocking; started as a task of its own.
  std::function<void(std::optional<std::string>)> session_set_next = [](std::optional<std::string>) {};
  // The renderer's volume in percent; none when it cannot be read. Blocking.
  std::function<std::optional<std::uint32_t>()> session_volume = [] { return std::optional<std::uint32_t>(); };
  // Sets the renderer's volume (0–100); failures are the session's to log.
  // Blocking.
  std::function<void(std::uint8_t)> session_set_volume = [](std::uint8_t) {};
  // Makes a "remote://" track playable from a local file, waiting as the
  // mode says; any other path succeeds at once. Blocking.
  std::function<Result<void>(const std::string&, platform::db::Pool&, WaitMode)> prepare =
      [](const std::string& path, platform::db::Pool&, WaitMode) -> Result<void> {
    if (path.starts_with("remote://")) return fail("serveur inconnu");
    return {};
  };
  FeedbackSender feedback = [](std::shared_ptr<platform::db::Pool>, std::string, entity::server::Feedback) {};
};

// Replaces the hooks (start-up; tests). A call already running keeps the
// hooks it started with. Any thread.
void install(PlaybackHooks hooks);
std::shared_ptr<const PlaybackHooks> hooks();

// Installs `sender` as the feedback hook (an empty one restores the default,
// which does nothing) and gives back the previous one. Any thread.
FeedbackSender set_feedback_sender(FeedbackSender sender);

// Hands the feedback to the sender when `path` begins with "remote://";
// any other path is dropped. Never fails, never waits for the delivery.
void send_feedback(std::shared_ptr<platform::db::Pool> pool, std::string path, entity::server::Feedback feedback);

namespace session {
bool is_active();
void set_next(std::optional<std::string> path);
Result<void> play(helper::event::Emitter emit, const std::string& path);
void prepare_next();
Result<void> stop();
Result<void> toggle_pause();
Result<void> seek(double seconds);
std::pair<double, double> progress();
}  // namespace session

namespace track_service {
Result<void> prepare(const std::string& path, platform::db::Pool& pool, WaitMode mode);
}  // namespace track_service

}  // namespace kal::commands::playback
