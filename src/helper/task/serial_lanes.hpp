#pragma once
// Background tasks run one after the other per key, in the order they were
// posted; tasks of different keys run side by side on the blocking pool.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kal::helper::task {

class SerialLanes {
 public:
  // Queues `task` behind the tasks of `key` still waiting or running and
  // returns at once. An exception escaping a task is logged by the pool and
  // does not stop the lane. Any thread.
  void post(const std::string& key, std::function<void()> task);

  // Keys with a task waiting or running (tests).
  std::size_t busy_keys() const;

 private:
  void drain(const std::string& key);

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::function<void()>>> lanes_;  // a lane exists while it runs
};

}  // namespace kal::helper::task
