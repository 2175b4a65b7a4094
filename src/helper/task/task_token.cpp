/*
 * Lets one job at a time hold a pair of flags: start() claims `running` by an atomic exchange, the
 * destructor or a move assignment gives it up, and a stop request is a flag the job polls.
 */
#include "helper/task/task_token.hpp"

#include <algorithm>
#include <thread>

namespace kal::helper::task {

namespace {
constexpr std::uint64_t max_step_ms = 100;
}  // namespace

bool TaskFlags::request_cancel() noexcept {
  const bool was_running = running.load();
  if (was_running) cancel.store(true);
  return was_running;
}

std::optional<TaskToken> TaskToken::start(TaskFlags& flags) noexcept {
  if (flags.running.exchange(true)) return std::nullopt;
  flags.cancel.store(false);
  return TaskToken(flags);
}

TaskToken::~TaskToken() {
  if (flags_ != nullptr) flags_->running.store(false);
}

TaskToken& TaskToken::operator=(TaskToken&& other) noexcept {
  if (this != &other) {
    // The job held so far is given up first; its flags would otherwise stay `running` for good.
    if (flags_ != nullptr) flags_->running.store(false);
    flags_ = std::exchange(other.flags_, nullptr);
  }
  return *this;
}

bool TaskToken::is_cancelled() const noexcept {
  return flags_ != nullptr && flags_->cancel.load();
}

void TaskToken::sleep(std::uint64_t ms) const {
  sleep(ms, [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); });
}

void TaskToken::sleep(std::uint64_t ms, const Sleeper& sleeper) const {
  std::uint64_t remaining = ms;
  while (remaining > 0) {
    // Tested before each step, so a stop is seen after one step at most: 250 ms is slept as 100,
    // 100 and 50.
    if (is_cancelled()) return;
    const std::uint64_t step = std::min(remaining, max_step_ms);
    sleeper(std::chrono::milliseconds(step));
    remaining -= step;
  }
}

}  // namespace kal::helper::task
