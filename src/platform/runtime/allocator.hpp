#pragma once
// How the C allocator (glibc malloc) keeps the memory it gives back. Left to
// itself it opens an arena for each new thread (the blocking pool starts and
// ends threads all day), keeps what a thread freed for that arena, and after
// each large answer is freed it raises the size from which a block gets a
// mapping of its own, so the next answers of megabytes stay in the arenas
// too: the program's idle memory then grows with every page the user visits.
#include <cstddef>

namespace kal::platform::runtime {

// Arenas the allocator may open, whatever the number of threads: two for
// each processor the program may run on, at least four. An import keeps a
// thread busy on every processor (the analyses, the writer, the window's
// own), all allocating: with fewer arenas they wait on each other's arena
// locks. What the arenas keep goes back at idle (release_free_memory).
int allocator_arenas();
// Blocks of at least this many bytes are mappings of their own, given back to
// the system when freed; a fixed value also keeps the allocator from raising it.
inline constexpr std::size_t allocator_mmap_threshold = std::size_t{1} << 20;

// Applies the two settings above. Call first thing in main, before any thread
// starts; false when the allocator refused one of them.
bool tune_allocator();

// Gives back to the system the free memory the allocator keeps in its arenas
// (malloc_trim). Costs a few milliseconds on a large heap: for idle moments
// (the blocking pool calls it when it empties). Any thread.
void release_free_memory();

}  // namespace kal::platform::runtime
