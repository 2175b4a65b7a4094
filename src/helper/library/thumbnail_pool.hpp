#pragma once
// The thumbnail pool: one process-wide data-parallel pool of
// max(1, processors / 2) threads, built on first use and kept for the life of
// the process. Jobs are submitted without waiting; nothing reports their
// outcome.
#include <functional>

namespace kal::helper::library::thumbnail_pool {

// Queues `job`; an exception escaping it is logged and dropped. Any thread.
void submit(std::function<void()> job);

// The pool's thread count.
unsigned thread_count();

// Processors available to the process: the CPU affinity mask (the online
// count when it cannot be read), lowered to the control-group CPU quota
// (quota ÷ period, rounded up) when one is set. At least 1.
unsigned available_processors();

}  // namespace kal::helper::library::thumbnail_pool
