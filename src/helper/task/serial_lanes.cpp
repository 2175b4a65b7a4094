/*
 * Runs tasks through one pool job per key: the post that creates a key's queue starts the runner,
 * later posts only append, and the queue's presence in the map, guarded by the mutex, means that a
 * runner exists.
 */
#include "helper/task/serial_lanes.hpp"

#include <utility>

#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::helper::task {

void SerialLanes::post(const std::string& key, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    auto [lane, fresh] = lanes_.try_emplace(key);
    lane->second.push_back(std::move(task));
    if (!fresh) return;  // its runner takes it in turn
  }
  platform::runtime::spawn_blocking([this, key] { drain(key); });
}

void SerialLanes::drain(const std::string& key) {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      auto lane = lanes_.find(key);
      if (lane == lanes_.end()) return;
      if (lane->second.empty()) {
        // Erased under the same lock that saw the queue empty, so a post either lands before the
        // test or makes a new lane with its own runner.
        lanes_.erase(lane);
        return;
      }
      next = std::move(lane->second.front());
      lane->second.pop_front();
    }
    try {
      next();
    } catch (const std::exception& e) {
      log::error("Tâche de fond en échec : {}", e.what());
    } catch (...) {
      log::error("Tâche de fond en échec");
    }
  }
}

std::size_t SerialLanes::busy_keys() const {
  std::lock_guard lock(mutex_);
  return lanes_.size();
}

}  // namespace kal::helper::task
