#pragma once
// A value that start-up or a test replaces while other threads read it: a
// reader keeps the copy it took for as long as it needs it.
#include <memory>
#include <mutex>
#include <utility>

namespace kal::helper::task {

template <class T>
class Replaceable {
 public:
  explicit Replaceable(T initial) : value_(std::make_shared<const T>(std::move(initial))) {}

  std::shared_ptr<const T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void replace(T value) {
    auto fresh = std::make_shared<const T>(std::move(value));
    std::lock_guard lock(mutex_);
    value_.swap(fresh);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace kal::helper::task
