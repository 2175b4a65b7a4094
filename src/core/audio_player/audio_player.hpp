#pragma once
// The handle of the local playback engine. It does no audio work: it keeps
// the process-wide pause flag, volume and chosen device, makes one
// PlaybackSession per playback and starts that playback's play thread. Every
// operation is safe from any thread and takes no lock that a play thread
// holds; stop() blocks its caller for up to the stop time-out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/audio_output/playback_records.hpp"
#include "core/audio_player/playback_session.hpp"
#include "helper/event/emitter.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_player {

// What a play thread is given for its playback.
struct PlayContext {
  std::shared_ptr<PlaybackSession> session;
  std::string path;
  std::optional<std::string> device;  // absent = system default
  audio_output::Cell<bool> paused;
  audio_output::Cell<std::uint8_t> volume;
  // Sends to the user interface; sends nothing once stop() has abandoned
  // the session.
  helper::event::Emitter emit;

  // paused, the session's stop_requested, volume and a new frame counter.
  audio_output::PlaybackAtomics make_atomics() const;
};

// The body of a play thread: the pipeline's entry in the program, a fake in
// tests. It runs on its own thread; its error is logged and reported by the
// player, which then marks the session ended.
using PlayThreadBody = std::function<Result<void>(PlayContext& context)>;

// Sends "playback-error" with `error` as JSON text (invalid UTF-8 replaced):
// a local start that failed, after "playback-preparing" false.
void send_playback_error(const helper::event::Emitter& emit, const std::string& error);

class AudioPlayer {
 public:
  struct Options {
    std::size_t stack_size = std::size_t{2} << 20;  // of each play thread
    std::chrono::milliseconds stop_timeout{3000};
  };

  // Volume 80, no device, not paused, no playback.
  AudioPlayer();
  explicit AudioPlayer(Options options);
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Starts a playback of `path` on a new detached thread running `body`;
  // `emit` must not block (stop() may wait for an event being sent).
  // True when it started; false (nothing changed) while a playback is
  // playing. Fails when the thread cannot be created; the player stays idle.
  Result<bool> play_file(std::string path, helper::event::Emitter emit, PlayThreadBody body);

  // Flips the pause flag, also when nothing plays.
  void toggle_pause();
  bool paused() const noexcept { return paused_->load(); }

  // Ends the running playback: raises its stop and waits until its thread
  // has wound down or the stop time-out has passed (the thread is then
  // abandoned: it writes only its own session and sends no more events).
  // Then clears pause, playing and the position. Never fails.
  void stop();

  // Stores a seek target (seconds) for the current playback.
  void request_seek(double seconds);
  // Seconds played and track length of the current (or last) playback; 0 before any.
  double position() const;
  double duration() const;
  // True while the current playback is playing.
  bool playing() const;

  // Percent; values above 100 become 100.
  void set_volume(unsigned percent);
  std::uint8_t volume() const noexcept { return volume_->load(); }

  // The chosen output device; absent = system default.
  void set_device(std::optional<std::string> name);
  std::optional<std::string> get_selected_device_name() const;

  // The current (or last) playback's session; null before any.
  std::shared_ptr<PlaybackSession> current_session() const { return current_.load(); }

 private:
  // The current session pointer. A short mutex, never held while waiting,
  // stands in for std::atomic<std::shared_ptr>, whose GCC 12 version hides
  // its lock from the thread sanitizer.
  class SessionCell {
   public:
    std::shared_ptr<PlaybackSession> load() const {
      const std::lock_guard lock(mutex_);
      return session_;
    }
    // Installs `desired` when the cell still holds `expected`; otherwise
    // puts the current value in `expected` and returns false.
    bool compare_exchange(std::shared_ptr<PlaybackSession>& expected,
                          std::shared_ptr<PlaybackSession> desired) {
      const std::lock_guard lock(mutex_);
      if (session_ != expected) {
        expected = session_;
        return false;
      }
      session_ = std::move(desired);
      return true;
    }

   private:
    mutable std::mutex mutex_;
    std::shared_ptr<PlaybackSession> session_;
  };

  Options options_;
  audio_output::Cell<bool> paused_;
  audio_output::Cell<std::uint8_t> volume_;
  mutable std::mutex device_mutex_;
  std::optional<std::string> device_;
  SessionCell current_;
};

}  // namespace kal::core::audio_player
