// The fair spacing gate, on an injected clock whose sleeps the test releases.
#include "helper/task/throttle.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/service.hpp"

namespace {

using kal::helper::task::Throttle;
using namespace std::chrono_literals;
using Clock = Throttle::Clock;

// A clock that moves only when a sleep is released: each sleep is recorded,
// then waits until the test lets it end, and advances the clock by its
// length.
class ManualClock {
 public:
  Clock::time_point now() {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep(Clock::duration d) {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(d);
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > 0; });
    --released_;
    now_ += d;
  }
  void advance(Clock::duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  // Waits until `n` sleeps have begun, then lets one end.
  bool release_after(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 60s, [&] { return sleeps_.size() >= n; })) return false;
    ++released_;
    changed_.notify_all();
    return true;
  }
  std::vector<Clock::duration> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  Clock::time_point start() const { return start_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const Clock::time_point start_ = Clock::time_point{} + 1000s;
  Clock::time_point now_ = start_;
  std::vector<Clock::duration> sleeps_;
  int released_ = 0;
};

TEST(Throttle, CallersPassInArrivalOrderSpacedApart) {
  ManualClock clock;
  Throttle gate(
      1100ms, [&] { return clock.now(); }, [&](Clock::duration d) { clock.sleep(d); });
  EXPECT_EQ(gate.pass(), clock.start());  // the first never waits

  // Each caller's instant, by arrival: the instants follow the arrivals.
  std::array<Clock::time_point, 3> passed{};
  std::vector<std::thread> callers;
  // Three more arrive one after another while the gate is held by a sleep.
  for (std::size_t i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] { passed[i] = gate.pass(); });
    ASSERT_TRUE(kal::test::wait_until([&] { return gate.waiting() == i + 1; }));
  }
  for (std::size_t n = 1; n <= 3; ++n) ASSERT_TRUE(clock.release_after(n));
  for (auto& t : callers) t.join();

  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(passed[i], clock.start() + 1100ms * (i + 1)) << i;
  EXPECT_EQ(clock.sleeps(), (std::vector<Clock::duration>{1100ms, 1100ms, 1100ms}));
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(Throttle, OnlyTheRestOfTheSpacingIsWaited) {
  ManualClock clock;
  Throttle gate(
      1100ms, [&] { return clock.now(); }, [&](Clock::duration d) { clock.sleep(d); });
  gate.pass();
  clock.advance(2s);
  EXPECT_EQ(gate.pass(), clock.start() + 2s);  // no wait
  clock.advance(400ms);
  std::thread caller([&] { gate.pass(); });
  ASSERT_TRUE(clock.release_after(1));
  caller.join();
  EXPECT_EQ(clock.sleeps(), (std::vector<Clock::duration>{700ms}));

  // A clock reading before the stored instant counts as no time passed.
  Clock::time_point reading = clock.now() - 5s;
  Throttle early(
      1100ms, [&] { return reading; }, [&](Clock::duration d) { clock.sleep(d); });
  early.pass();
  reading -= 1s;
  std::thread second([&] { early.pass(); });
  ASSERT_TRUE(clock.release_after(2));
  second.join();
  EXPECT_EQ(clock.sleeps().back(), 1100ms);
}

}  // namespace
