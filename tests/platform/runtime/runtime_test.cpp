/*
 * Exercises the blocking pool and the I/O pool through the work handed to them, with promises
 * telling the test when a body has run. The pools belong to the process and not to a test, so
 * counters and threads may carry over from one test to the next.
 */
#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/runtime/asio.hpp"

namespace rt = kal::platform::runtime;
using namespace std::chrono_literals;

TEST(Runtime, BlockingPoolGrowsPastTheCoreCount) {
  // Bodies that wait on each other only finish if they all run at once.
  const unsigned n = std::thread::hardware_concurrency() * 2 + 4;
  std::mutex m;
  std::condition_variable cv;
  unsigned arrived = 0;
  std::promise<void> all_done;
  std::atomic<unsigned> finished{0};
  for (unsigned i = 0; i < n; ++i) {
    rt::spawn_blocking([&] {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      // Waiting releases the lock, so that the other bodies can count themselves. With 8 cores n
      // is 20, and no body goes on early unless all 20 are running.
      cv.wait_for(lock, 10s, [&] { return arrived == n; });
      // The atomic increment gives each body its own number, so just one sees n. A second
      // set_value would throw.
      if (++finished == n) all_done.set_value();
    });
  }
  EXPECT_EQ(all_done.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_GE(rt::blocking_threads(), n);
}

TEST(Runtime, AnEscapingExceptionIsContained) {
  // In a bare std::thread this would end the process through std::terminate. Here the next body
  // must still run.
  rt::spawn_blocking([] { throw std::runtime_error("boom"); });
  std::promise<int> after;
  rt::spawn_blocking([&] { after.set_value(7); });
  auto f = after.get_future();
  ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(f.get(), 7);
}

TEST(Runtime, IoPoolRunsPostedWork) {
  std::promise<std::thread::id> where;
  boost::asio::post(rt::io(), [&] { where.set_value(std::this_thread::get_id()); });
  auto f = where.get_future();
  ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  EXPECT_NE(f.get(), std::this_thread::get_id());
}

TEST(Runtime, AnEmptiedPoolGivesBackTheFreeMemory) {
  // Earlier tests may have caused releases already, so only a rise above this value counts.
  const std::size_t before = rt::idle_memory_releases();
  std::promise<void> ran;
  rt::spawn_blocking([&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
  // Its threads end 10 s after their last body; the last one releases.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (rt::idle_memory_releases() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_GT(rt::idle_memory_releases(), before);
  EXPECT_EQ(rt::blocking_threads(), 0u);
}
