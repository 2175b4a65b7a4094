#pragma once
// How long a test waits for an event (a page state, a bus name, a window, a
// process start) before it gives up. Generous: a loaded machine may be slow,
// and a wait ends as soon as its event arrives.
#include <chrono>

namespace kal::test {

inline constexpr std::chrono::seconds event_deadline{60};

}  // namespace kal::test
