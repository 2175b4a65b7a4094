#pragma once
// A fair gate that spaces requests to one service: callers pass in arrival
// order, and each one, while it holds the gate, sleeps out what is left of
// the spacing since the previous caller passed. The instant stored is the
// one at which the caller was let through, before its request goes, so a
// failed or slow request still counts and never delays the next one beyond
// the spacing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kal::helper::task {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using Sleep = std::function<void(Clock::duration)>;

  // The real monotonic clock and sleep unless others are given (tests).
  explicit Throttle(Clock::duration spacing, Now now = {}, Sleep sleep = {});
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // Blocks until the caller's turn and the spacing has passed; returns the
  // instant stored. A clock reading earlier than the stored instant counts as
  // no time passed. Any thread.
  Clock::time_point pass();

  // Callers waiting for their turn or sleeping out the spacing.
  std::size_t waiting() const;

 private:
  const Clock::duration spacing_;
  const Now now_;
  const Sleep sleep_;
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::optional<Clock::time_point> last_;
};

}  // namespace kal::helper::task
