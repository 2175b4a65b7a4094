#include "platform/runtime/runtime.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/log/log.hpp"
#include "platform/runtime/allocator.hpp"

namespace kal::platform::runtime {
namespace {

using namespace std::chrono_literals;

// Idle blocking threads end after this long without work.
constexpr auto idle_keep_alive = 10s;

class BlockingPool {
 public:
  void submit(std::function<void()> body) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(body));
    // A woken thread stays counted as idle until it takes the lock again, so
    // compare with the queue: every queued body needs a thread of its own.
    if (idle_ >= queue_.size()) {
      // Woken after the unlock, so the thread does not wake only to wait on the mutex.
      lock.unlock();
      wake_.notify_one();
      return;
    }
    if (threads_ < max_blocking_threads) {
      ++threads_;
      std::thread(&BlockingPool::worker, this).detach();
    }
  }

  std::size_t threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  std::size_t idle_releases() const { return idle_releases_.load(); }

 private:
  void worker() {
    pthread_setname_np(pthread_self(), "kal-blocking");
    std::unique_lock lock(mutex_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        bool woke = wake_.wait_for(lock, idle_keep_alive, [&] { return !queue_.empty(); });
        --idle_;
        if (!woke) {
          // The last thread to go found no work for idle_keep_alive: the program is idle, and
          // what the bodies freed goes back to the system.
          const bool last = --threads_ == 0;
          lock.unlock();
          if (last) {
            release_free_memory();
            idle_releases_.fetch_add(1);
          }
          return;
        }
      }
      std::function<void()> body = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run(body);
      body = nullptr;  // release captures outside the lock
      lock.lock();
    }
  }

  static void run(std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& e) {
      log::error("Tâche interrompue par une exception : {}", e.what());
    } catch (...) {
      log::error("Tâche interrompue par une exception : {}", "panique sans message");
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::atomic<std::size_t> idle_releases_{0};
};

BlockingPool& pool() {
  static auto* instance = new BlockingPool;  // never destroyed: detached workers use it
  return *instance;
}

}  // namespace

void spawn_blocking(std::function<void()> body) { pool().submit(std::move(body)); }

std::size_t blocking_threads() { return pool().threads(); }

std::size_t idle_memory_releases() { return pool().idle_releases(); }

}  // namespace kal::platform::runtime
