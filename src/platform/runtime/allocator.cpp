#include "platform/runtime/allocator.hpp"

#include <malloc.h>

namespace kal::platform::runtime {

bool tune_allocator() {
  const bool arenas = mallopt(M_ARENA_MAX, allocator_arenas) == 1;
  const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(allocator_mmap_threshold)) == 1;
  return arenas && mapped;
}

void release_free_memory() { malloc_trim(0); }

}  // namespace kal::platform::runtime
