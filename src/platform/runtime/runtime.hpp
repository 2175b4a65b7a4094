#pragma once
// The one runtime of the program: a growable pool of threads for blocking
// bodies (commands and background tasks), and a small Asio pool for sockets
// and timers (see asio.hpp). Data-parallel work uses oneTBB directly.
#include <cstddef>
#include <functional>

namespace kal::platform::runtime {

// Runs `body` on the blocking pool. The pool starts a thread when none is idle,
// up to max_blocking_threads; past that, bodies wait in arrival order. An
// exception escaping `body` is caught and logged. Callable from any thread.
void spawn_blocking(std::function<void()> body);

inline constexpr std::size_t max_blocking_threads = 256;

// Threads of the blocking pool alive right now (for tests and diagnostics).
std::size_t blocking_threads();

}  // namespace kal::platform::runtime
