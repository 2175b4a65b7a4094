#pragma once
// Whether an output stopped taking the music waiting for it: a count of what
// it took that stands still while music waits and the playback is not paused
// for longer than a limit. A slow machine or a device that holds its writes
// for a while moves it again and is never a stall; only the limit decides.
// One thread (the play thread that looks).
#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace kal::core::audio_player {

// How long an output may take nothing while music waits before its playback
// fails.
inline constexpr std::chrono::milliseconds default_stall_limit{30000};

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StallWatch(std::chrono::milliseconds limit, Clock::time_point now = Clock::now())
      : limit_(limit), since_(now) {}

  // One look: `taken` is the output's count, `waiting` whether music waits
  // for it, `held` whether standing still is expected now (paused, warming
  // up). True once the count stood still past the limit.
  bool stalled(std::uint64_t taken, bool waiting, bool held, Clock::time_point now = Clock::now()) {
    if (taken != last_ || !waiting || held) {
      last_ = taken;
      since_ = now;
      return false;
    }
    return now - since_ >= limit_;
  }

  // "sortie audio bloquée : rien pris depuis N s".
  std::string text() const {
    return fmt::format("sortie audio bloquée : rien pris depuis {:g} s",
                       std::chrono::duration<double>(limit_).count());
  }

 private:
  std::chrono::milliseconds limit_;
  std::uint64_t last_ = 0;
  Clock::time_point since_;
};

}  // namespace kal::core::audio_player
