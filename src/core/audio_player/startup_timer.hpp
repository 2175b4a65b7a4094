#pragma once
// How long a playback took to start and which step took the time: the play
// thread marks the end of each step and finishes the timer once the output
// runs, which writes one log line (a warning from 500 ms on).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::core::audio_player {

class StartupTimer {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  struct Mark {
    std::string_view label;  // a static text
    std::uint64_t ms = 0;    // whole milliseconds since the previous mark
  };

  // `now` reads the monotonic clock; tests give their own. Starts the timer.
  explicit StartupTimer(Now now = &Clock::now, std::size_t reserve = 8);

  // Ends a step: its whole milliseconds since the previous mark (0 if the
  // clock went back).
  void mark(std::string_view label);
  const std::vector<Mark>& marks() const noexcept { return marks_; }

  struct Summary {
    bool slow = false;  // total of at least 500 ms
    std::string line;
  };
  // The summary line: total, back-end, marks longest first (ties in order taken).
  Summary summary(std::string_view backend) const;

  // Logs the summary: a warning when slow, else at debug level.
  void finish(std::string_view backend) &&;

 private:
  Now now_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::vector<Mark> marks_;
};

}  // namespace kal::core::audio_player
