#pragma once
// The handle of one long background job (an import, a batch of downloads) on
// a process-wide pair of flags: whether that kind of job runs, and whether it
// was asked to stop. Lock-free; any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace kal::helper::task {

// Code answered when a job of the same kind already runs.
inline constexpr std::string_view busy_code = "deja_en_cours";

// One static instance per kind of job. Both flags start false.
struct TaskFlags {
  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};

  // Asks the running job to stop; answers whether a job was running.
  bool request_cancel() noexcept;
};

// Waits one step of a TaskToken::sleep (at most 100 ms).
using Sleeper = std::function<void(std::chrono::milliseconds step)>;

// Holds `running` from start() until destruction, on every way out of the job.
// Move-only; a moved-from token holds nothing.
class TaskToken {
 public:
  // A token, or nothing when a job of this kind already runs. Clears `cancel`.
  static std::optional<TaskToken> start(TaskFlags& flags) noexcept;

  TaskToken(TaskToken&& other) noexcept : flags_(std::exchange(other.flags_, nullptr)) {}
  TaskToken& operator=(TaskToken&& other) noexcept;
  TaskToken(const TaskToken&) = delete;
  TaskToken& operator=(const TaskToken&) = delete;
  ~TaskToken();

  // Whether a stop was requested; jobs test it between units of work.
  bool is_cancelled() const noexcept;

  // Blocks for `ms` milliseconds in steps of at most 100 ms, returning before
  // a step when the job is cancelled; 0 returns at once. Run it on a blocking
  // task. `sleeper` waits each step (the thread's sleep by default).
  void sleep(std::uint64_t ms) const;
  void sleep(std::uint64_t ms, const Sleeper& sleeper) const;

  TaskFlags& flags() const noexcept { return *flags_; }

 private:
  explicit TaskToken(TaskFlags& flags) noexcept : flags_(&flags) {}
  TaskFlags* flags_;
};

}  // namespace kal::helper::task
