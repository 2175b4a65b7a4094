/*
 * Copies SQLite's write-ahead log back into the database on a thread of its own. committed reports
 * the log's size in frames; run answers with a passive, restarting or truncating checkpoint, and
 * wait_for_room holds a writer until a restart has been tried. The counters and flags are shared
 * under mutex_, which run lets go around its checkpoints so that commits can go on. Once stopped,
 * the object cannot be started again.
 */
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
  // Set before the thread exists, so a writer calling wait_for_room right away waits for it
  // instead of giving up.
  running_ = true;
  thread_ = std::thread([this, own = std::move(own)]() mutable { run(std::move(own)); });
}

void Checkpointer::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
  // Joined without the mutex, which run needs to see stopping_. A thread joining itself would
  // throw, and in a noexcept function that ends the process.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// `frames` is the size of the whole log, so pending_ grows by the difference: 100 after 60 adds
// 40, while 20 after 100 means a new log and adds 20.
void Checkpointer::committed(int frames) noexcept {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // A smaller count than the last one: the log was started again.
    pending_ += frames >= log_ ? frames - log_ : frames;
    log_ = frames;
    largest_ = std::max(largest_, frames);
    last_commit_ = Clock::now();
    // Wakes the thread for the first commit after a quiet time or at the passive threshold; other
    // commits just move the idle deadline.
    wake = !dirty_ || pending_ >= options_.passive_frames;
    dirty_ = true;
  }
  if (wake) wake_.notify_one();
}

bool Checkpointer::wait_for_room(std::chrono::milliseconds bound) noexcept {
  try {
    std::unique_lock lock(mutex_);
    if (!running_ || stopping_ || log_ < options_.hold_frames) return log_ < options_.hold_frames;
    const std::uint64_t seen = restarts_;
    restart_wanted_ = true;
    wake_.notify_one();
    // Comparing with `seen` ignores spurious wake-ups. A busy checkpoint raises restarts_ too, so
    // the writer is let go and the return value tells whether there is room.
    room_.wait_until(lock, Clock::now() + bound, [&] { return stopping_ || !running_ || restarts_ != seen; });
    return log_ < options_.hold_frames;
  } catch (...) {
    return false;
  }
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
  const auto no_connection = [this] {
    {
      std::lock_guard lock(mutex_);
      // Frees the writers already waiting and lets later ones return at once.
      running_ = false;
    }
    room_.notify_all();
  };
  try {
    auto opened = Connection::open(options);
    if (!opened) {
      log::warn("Checkpoint connection: {}", opened.error().text());
      return no_connection();
    }
    conn = std::move(*opened);
  } catch (const std::exception& e) {
    log::warn("Checkpoint connection: {}", e.what());
    return no_connection();
  }
  sqlite3* h = conn->handle();
  // The frames left in the log after a checkpoint of `mode`; -1 when busy.
  const auto checkpoint = [h](int mode) {
    int log = 0;
    int done = 0;
    const int rc = sqlite3_wal_checkpoint_v2(h, nullptr, mode, &log, &done);
    if (rc != SQLITE_OK) return -1;
    // With 500 frames in the log and 480 copied, 20 are left. Without a log SQLite reports -1 for
    // both, which gives 0.
    return std::max(0, log - done);
  };

  std::unique_lock lock(mutex_);
  // The end of a restarting or truncating checkpoint (-1: busy), told to the
  // writers held back; called with the lock held.
  const auto ended = [&](int left) {
    if (left == 0) log_ = 0;  // the next transaction starts the log again
    restart_wanted_ = false;
    ++restarts_;
    room_.notify_all();
  };
  while (!stopping_) {
    if (restart_wanted_) {
      int left = -1;
      // The log may have shrunk since the request; `left` then stays -1, and ended still releases
      // the waiting writer.
      if (log_ >= options_.hold_frames) {
        pending_ = 0;
        lock.unlock();
        left = checkpoint(SQLITE_CHECKPOINT_RESTART);
        lock.lock();
      }
      ended(left);
      continue;
    }
    if (pending_ >= options_.passive_frames) {
      // Cleared before unlocking, so commits made during the checkpoint count towards the next
      // one.
      pending_ = 0;
      lock.unlock();
      const int left = checkpoint(SQLITE_CHECKPOINT_PASSIVE);
      // Many frames left mean that a reader kept the passive pass from finishing; the restarting
      // one waits up to the busy time-out.
      const bool restart = left >= options_.restart_frames;
      const int after = restart ? checkpoint(SQLITE_CHECKPOINT_RESTART) : -1;
      lock.lock();
      if (restart) ended(after);
      continue;
    }
    if (dirty_) {
      const auto due = last_commit_ + options_.idle;
      if (Clock::now() >= due) {
        // Cleared before unlocking, so a commit during the checkpoint sets it again and gets its
        // own quiet spell.
        dirty_ = false;
        lock.unlock();
        const int left = checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
        lock.lock();
        ended(left);
        // Busy (a reader or a writer): tried again after another quiet spell.
        if (left < 0 && !dirty_) {
          dirty_ = true;
          last_commit_ = Clock::now();
        }
        continue;
      }
      // A commit may move the deadline meanwhile; the loop then computes a later one and waits
      // again.
      wake_.wait_until(lock, due);
    } else {
      wake_.wait(lock);
    }
  }
  running_ = false;
  room_.notify_all();
  lock.unlock();
  // Last try to empty the log, made after the waiting writers are released and without the lock;
  // its result is not used.
  checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
}

}  // namespace kal::platform::db
