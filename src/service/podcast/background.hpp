#pragma once
// The podcast library's background task: every tick, while podcasts are
// on, the played downloads old enough go, and every feed is refreshed once
// its period has passed, new episodes announced.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/db/pool.hpp"

namespace kal::service::podcast {

// The loop's clock and pace; tests shorten the tick, move the clock and
// raise the stop flag.
struct BackgroundTimings {
  std::chrono::milliseconds tick{60'000};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// "podcast_cleanup" as an age in hours: none for "never"; 24 for anything
// not understood or unread.
std::optional<std::int64_t> cleanup_age(const std::optional<std::string>& value);
// "podcast_refresh" as a period in seconds: none for "never"; 21,600 for
// anything not understood or unread.
std::optional<std::int64_t> refresh_period(const std::optional<std::string>& value);

// Deletes the files of the episodes played at least `hours` ago; the bytes
// freed. Failures are skipped.
std::uint64_t cleanup_played(platform::db::Pool& pool, std::int64_t hours);

// Sleep, then work, until the stop flag rises (never in the program).
// Blocking: run it as a task of the blocking pool.
void start_background(std::shared_ptr<platform::db::Pool> pool, BackgroundTimings timings = {});

}  // namespace kal::service::podcast
