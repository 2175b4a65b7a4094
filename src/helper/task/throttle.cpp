/*
 * Lets callers through one at a time in ticket order, each sleeping out the rest of the spacing
 * before it stores its instant and passes the turn on.
 */
#include "helper/task/throttle.hpp"

#include <thread>

namespace kal::helper::task {

Throttle::Throttle(Clock::duration spacing, Now now, Sleep sleep)
    : spacing_(spacing),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })),
      sleep_(sleep ? std::move(sleep) : Sleep([](Clock::duration d) { std::this_thread::sleep_for(d); })) {}

Throttle::Clock::time_point Throttle::pass() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  // The turn is held by the ticket, not the mutex: sleep without it so that
  // later callers can queue.
  const std::optional<Clock::time_point> last = last_;
  lock.unlock();
  if (last) {
    const Clock::time_point now = now_();
    const Clock::duration passed = now > *last ? now - *last : Clock::duration::zero();
    if (passed < spacing_) sleep_(spacing_ - passed);
  }
  // Read again after the sleep, so the next spacing counts from the actual passage.
  const Clock::time_point let_through = now_();
  lock.lock();
  last_ = let_through;
  ++serving_;
  lock.unlock();
  // All are woken because each waits for its own ticket; waking one could pick a caller whose turn
  // has not come.
  turn_.notify_all();
  return let_through;
}

std::size_t Throttle::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(next_ticket_ - serving_);
}

}  // namespace kal::helper::task
