// The allocator settings of the program, checked on the allocator itself:
// threads share the arenas allowed, and a block past the mapping threshold
// stays a mapping of its own after a larger one was freed.
#include "platform/runtime/allocator.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kal::platform::runtime {
namespace {

// The arenas malloc_info lists.
int arenas_listed() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
  std::free(text);
  return count;
}

// Two arenas a processor the program may run on, at least four.
TEST(Allocator, ArenasFollowTheProcessorsAllowed) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  for (const auto& [allowed, arenas] : std::vector<std::pair<std::size_t, int>>{{1, 4}, {2, 4}, {3, 6}, {5, 10}}) {
    if (allowed > cpus.size()) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(allocator_arenas(), arenas) << allowed << " processors";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(allocator_arenas(), std::max(4, 2 * static_cast<int>(cpus.size())));
}

TEST(Allocator, ThreadsShareTheArenasAllowed) {
  ASSERT_TRUE(tune_allocator());
  const int threads = allocator_arenas() + 4;
  // Every thread holds a block until all of them have one, so none can take over another's arena.
  std::barrier all_in(threads + 1), all_counted(threads + 1);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&] {
      void* block = std::malloc(4096);
      std::memset(block, 1, 4096);
      all_in.arrive_and_wait();
      all_counted.arrive_and_wait();
      std::free(block);
    });
  all_in.arrive_and_wait();
  const int arenas = arenas_listed();
  all_counted.arrive_and_wait();
  for (auto& t : pool) t.join();
  EXPECT_LE(arenas, allocator_arenas());
}

TEST(Allocator, LargeBlocksStayMappingsAfterALargerOneIsFreed) {
  ASSERT_TRUE(tune_allocator());
  // Left to itself, freeing the 8 MiB mapping would raise the threshold past each size below.
  for (const std::size_t size : {allocator_mmap_threshold, 2 * allocator_mmap_threshold, std::size_t{6} << 20}) {
    void* larger = std::malloc(std::size_t{8} << 20);
    ASSERT_NE(larger, nullptr);
    std::memset(larger, 1, 64);
    std::free(larger);
    const auto before = mallinfo2().hblks;
    void* block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, before + 1) << size << " bytes";
    std::free(block);
  }
}

}  // namespace
}  // namespace kal::platform::runtime
