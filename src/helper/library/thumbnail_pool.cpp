/*
 * Sizes and runs one process-wide arena of worker threads for background jobs. The size is the
 * processor count, taken from the affinity mask and lowered by a control-group quota, then halved.
 * It is worked out once, on first use, so a later change of mask or quota does not resize the
 * arena.
 */
#include "helper/library/thumbnail_pool.hpp"

#include <sched.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <optional>
#include <string>

#include "platform/log/log.hpp"

namespace kal::helper::library::thumbnail_pool {
namespace {

// quota ÷ period rounded up, from cgroup v2 "cpu.max" or v1 cfs files.
std::optional<unsigned> cgroup_quota() {
  auto ratio = [](long long quota, long long period) -> std::optional<unsigned> {
    if (quota <= 0 || period <= 0) return std::nullopt;
    // Adding period - 1 rounds up: quota 150000 over period 100000 gives 249999 / 100000 = 2.
    return static_cast<unsigned>(std::max(1LL, (quota + period - 1) / period));
  };
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // The v2 entry reads "0::/some/path", so dropping three characters leaves the path with its
    // slash. Once this entry is found, the v1 files below are not consulted.
    if (line.rfind("0::", 0) == 0) {
      std::ifstream max("/sys/fs/cgroup" + line.substr(3) + "/cpu.max");
      std::string quota, period;
      if (max >> quota >> period && quota != "max") {
        long long q = 0, p = 0;
        std::from_chars(quota.data(), quota.data() + quota.size(), q);
        std::from_chars(period.data(), period.data() + period.size(), p);
        return ratio(q, p);
      }
      return std::nullopt;
    }
  }
  std::ifstream q("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"), p("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  long long quota = -1, period = 0;
  if (q >> quota && p >> period) return ratio(quota, period);
  return std::nullopt;
}

tbb::task_arena& arena() {
  // Built once; concurrent first users wait for the single build.
  static tbb::task_arena pool(static_cast<int>(thread_count()), 0);
  return pool;
}

}  // namespace

unsigned available_processors() {
  unsigned count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
  if (count == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<unsigned>(online) : 1;
  }
  if (auto quota = cgroup_quota()) count = std::min(count, *quota);
  return std::max(1u, count);
}

unsigned thread_count() {
  // Five processors give 2 threads; one gives 0, raised to 1.
  static const unsigned count = std::max(1u, available_processors() / 2);
  return count;
}

void submit(std::function<void()> job) {
  // The submitter has already moved on and cannot receive an exception, so it must end inside this
  // wrapper.
  arena().enqueue([job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      log::error("[Thumbnail] job failed: {}", e.what());
    } catch (...) {
      log::error("[Thumbnail] job failed");
    }
  });
}

}  // namespace kal::helper::library::thumbnail_pool
