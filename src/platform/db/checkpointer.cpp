#include "platform/db/checkpointer.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <exception>

#include "platform/db/connection.hpp"
#include "platform/db/options.hpp"
#include "platform/log/log.hpp"

namespace kal::platform::db {

using Clock = std::chrono::steady_clock;

Checkpointer::Checkpointer(CheckpointOptions options) : options_(options) {}

Checkpointer::~Checkpointer() { stop(); }

void Checkpointer::start(const ConnectOptions& options) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || stopping_) return;
  ConnectOptions own = options;
  own.checkpointer.reset();
  own.busy_timeout = options_.busy_timeout;
  own.statement_cache_capacity = 0;
  thread_ = std::thread([this, own = std::move(own)]() mutable { run(std::move(own)); });
}

void Checkpointer::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Checkpointer::committed(int frames) noexcept {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    pending_ = frames;
    largest_ = std::max(largest_, frames);
    last_commit_ = Clock::now();
    wake = !dirty_ || frames >= options_.passive_frames;
    dirty_ = true;
  }
  if (wake) wake_.notify_one();
}

int Checkpointer::largest_log() const noexcept {
  std::lock_guard lock(mutex_);
  return largest_;
}

void Checkpointer::reset_largest_log() noexcept {
  std::lock_guard lock(mutex_);
  largest_ = 0;
}

void Checkpointer::run(ConnectOptions options) {
  pthread_setname_np(pthread_self(), "kal-checkpoint");
  std::unique_ptr<Connection> conn;
  try {
    auto opened = Connection::open(options);
    if (!opened) {
      log::warn("Checkpoint connection: {}", opened.error().text());
      return;
    }
    conn = std::move(*opened);
  } catch (const std::exception& e) {
    log::warn("Checkpoint connection: {}", e.what());
    return;
  }
  sqlite3* h = conn->handle();
  // The frames left in the log after a checkpoint of `mode`; -1 when busy.
  const auto checkpoint = [h](int mode) {
    int log = 0;
    int done = 0;
    const int rc = sqlite3_wal_checkpoint_v2(h, nullptr, mode, &log, &done);
    if (rc != SQLITE_OK) return -1;
    return std::max(0, log - done);
  };

  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_ >= options_.passive_frames) {
      pending_ = 0;
      lock.unlock();
      const int left = checkpoint(SQLITE_CHECKPOINT_PASSIVE);
      if (left >= options_.restart_frames) checkpoint(SQLITE_CHECKPOINT_RESTART);
      lock.lock();
      continue;
    }
    if (dirty_) {
      const auto due = last_commit_ + options_.idle;
      if (Clock::now() >= due) {
        dirty_ = false;
        lock.unlock();
        const bool done = checkpoint(SQLITE_CHECKPOINT_TRUNCATE) >= 0;
        lock.lock();
        // Busy (a reader or a writer): tried again after another quiet spell.
        if (!done && !dirty_) {
          dirty_ = true;
          last_commit_ = Clock::now();
        }
        continue;
      }
      wake_.wait_until(lock, due);
    } else {
      wake_.wait(lock);
    }
  }
  lock.unlock();
  checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
}

}  // namespace kal::platform::db
