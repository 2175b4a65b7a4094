#pragma once
// The cells of one playback. AudioPlayer::play_file makes a fresh session for
// each playback and its play thread holds it: a thread that stop() gave up on
// keeps writing only its own session, never the next playback's.
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/audio_output/playback_records.hpp"

namespace kal::core::audio_player {

class PlaybackSession {
 public:
  static constexpr std::uint64_t no_seek = std::numeric_limits<std::uint64_t>::max();

  PlaybackSession(std::string path, double duration)
      : path_(std::move(path)), duration_(std::bit_cast<std::uint64_t>(duration)) {}

  const std::string& path() const noexcept { return path_; }

  // Raised by stop(); the play, decoder and preload threads and the output end on it.
  std::atomic<bool> stop_requested{false};
  // Set from the claim until the play thread ends (or stop() clears it).
  std::atomic<bool> playing{true};
  // Set from the claim until the play thread has wound down.
  std::atomic<bool> thread_running{true};

  double position() const noexcept {
    return std::bit_cast<double>(position_.load(std::memory_order_relaxed));
  }
  void set_position(double seconds) noexcept {
    position_.store(std::bit_cast<std::uint64_t>(seconds), std::memory_order_relaxed);
  }
  double duration() const noexcept {
    return std::bit_cast<double>(duration_.load(std::memory_order_relaxed));
  }
  void set_duration(double seconds) noexcept {
    duration_.store(std::bit_cast<std::uint64_t>(seconds), std::memory_order_relaxed);
  }

  // A seek target in seconds; a second request before it is taken replaces it.
  void request_seek(double seconds) noexcept {
    {
      const std::lock_guard lock(seek_mutex_);
      seek_.store(std::bit_cast<std::uint64_t>(seconds), std::memory_order_relaxed);
    }
    seek_requested_.notify_all();
  }
  // Sleeps for `limit`, or less when a seek is or gets pending.
  void wait_for_seek(std::chrono::milliseconds limit) {
    std::unique_lock lock(seek_mutex_);
    seek_requested_.wait_for(lock, limit, [this] { return seek_pending(); });
  }
  // Takes the pending target, leaving none.
  std::optional<double> take_seek() noexcept {
    const std::uint64_t bits = seek_.exchange(no_seek, std::memory_order_relaxed);
    if (bits == no_seek) return std::nullopt;
    return std::bit_cast<double>(bits);
  }
  bool seek_pending() const noexcept { return seek_.load(std::memory_order_relaxed) != no_seek; }

  // The play thread sets `playing` again before it opens the output; refused
  // (false) once a stop was requested or the session was abandoned.
  bool resume_playing() {
    const std::lock_guard lock(event_mutex_);
    if (abandoned_ || stop_requested.load()) return false;
    playing.store(true);
    return true;
  }

  // stop() gave up waiting for this session's thread: from now on its
  // events go nowhere. Waits for an event being sent to finish.
  void abandon() {
    const std::lock_guard lock(event_mutex_);
    abandoned_ = true;
  }
  bool abandoned() const {
    const std::lock_guard lock(event_mutex_);
    return abandoned_;
  }

  // Runs `send` unless the session was abandoned; false when it was.
  template <class F>
  bool send_unless_abandoned(F&& send) {
    const std::lock_guard lock(event_mutex_);
    if (abandoned_) return false;
    send();
    return true;
  }

  // A shared handle on stop_requested that keeps the session alive, for
  // PlaybackAtomics.
  static audio_output::Cell<bool> stop_cell(const std::shared_ptr<PlaybackSession>& session) {
    return audio_output::Cell<bool>(session, &session->stop_requested);
  }

 private:
  const std::string path_;
  std::atomic<std::uint64_t> position_{0};  // bits of an f64
  std::atomic<std::uint64_t> duration_;     // bits of an f64
  std::atomic<std::uint64_t> seek_{no_seek};
  std::mutex seek_mutex_;
  std::condition_variable seek_requested_;
  mutable std::mutex event_mutex_;
  bool abandoned_ = false;
};

}  // namespace kal::core::audio_player
