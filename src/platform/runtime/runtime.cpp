#include "platform/runtime/runtime.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/runtime/allocator.hpp"

namespace kal::platform::runtime {
namespace {

using namespace std::chrono_literals;

// Idle blocking threads end after this long without work.
constexpr auto idle_keep_alive = 10s;

// An idle thread, woken on its own: the one that went idle last is woken
// first, so a steady trickle of work keeps one warm thread (its stack, its
// allocator arena and the caches of its core) and the others end.
struct Waiter {
  std::condition_variable wake;
  bool called = false;  // taken off the idle list for a body
};

class BlockingPool {
 public:
  void submit(std::function<void()> body) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(body));
    // Every queued body gets a thread of its own: an idle one taken off the
    // list, else a new one.
    if (!idle_.empty()) {
      std::shared_ptr<Waiter> waiter = std::move(idle_.back());
      idle_.pop_back();
      waiter->called = true;
      // Woken after the unlock, so the thread does not wake only to wait on the mutex.
      lock.unlock();
      waiter->wake.notify_one();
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
    const auto self = std::make_shared<Waiter>();
    std::unique_lock lock(mutex_);
    for (;;) {
      while (queue_.empty()) {
        self->called = false;
        idle_.push_back(self);
        const bool woke = self->wake.wait_for(lock, idle_keep_alive, [&] { return self->called; });
        if (!woke) {
          std::erase(idle_, self);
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
  std::vector<std::shared_ptr<Waiter>> idle_;  // went idle last at the back
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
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
