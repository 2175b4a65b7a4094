#pragma once
// The one runtime of the program: a growable pool of threads for blocking
// bodies (commands and background tasks), and a small Asio pool for sockets
// and timers (see asio.hpp). Data-parallel work uses oneTBB directly.
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace kal::platform::runtime {

// Runs `body` on the blocking pool. The pool starts a thread when none is idle,
// up to max_blocking_threads; past that, bodies wait in arrival order. An
// exception escaping `body` is caught and logged. Callable from any thread.
void spawn_blocking(std::function<void()> body);

// spawn_blocking with its result: the future holds what `body` answers or
// throws. A body dropped without running leaves the future broken
// (std::future_error). Callable from any thread.
template <class F>
std::future<std::invoke_result_t<F&>> run_blocking(F body) {
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F&>()>>(std::move(body));
  auto result = task->get_future();
  spawn_blocking([task] { (*task)(); });
  return result;
}

inline constexpr std::size_t max_blocking_threads = 256;

// Threads of the blocking pool alive right now (for tests and diagnostics).
std::size_t blocking_threads();

// Times the pool emptied (its last thread ended after 10 s without work) and
// gave back the allocator's free memory (for tests and diagnostics).
std::size_t idle_memory_releases();

}  // namespace kal::platform::runtime
