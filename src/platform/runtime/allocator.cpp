/*
 * Limits glibc's arenas, fixes its mmap threshold and trims its free memory on request.
 */
#include "platform/runtime/allocator.hpp"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace kal::platform::runtime {

int allocator_arenas() {
  int processors = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  // Reached when the affinity call fails, as on a machine with more processors than cpu_set_t
  // holds. Three processors give 6 arenas, one gives 4.
  if (processors <= 0) processors = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  return std::max(4, 2 * processors);
}

bool tune_allocator() {
  const bool arenas = mallopt(M_ARENA_MAX, allocator_arenas()) == 1;
  const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(allocator_mmap_threshold)) == 1;
  return arenas && mapped;
}

void release_free_memory() { malloc_trim(0); }

}  // namespace kal::platform::runtime
