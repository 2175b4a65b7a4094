#pragma once
// Moves a WAL database's log into its main file on a thread and connection
// of its own, so that commits do not checkpoint: a passive checkpoint once
// commits added `passive_frames` or more to the log since the last one
// (writers go on meanwhile; a page written again meanwhile is copied once),
// a restarting one when the log still holds `restart_frames` after it, and a
// truncating one once no commit came for `idle`. Every connection opened with
// the checkpointer in its options reports its commits here (the WAL hook);
// a commit that finds `backstop_frames` in the log (the thread fell behind)
// checkpoints itself with a restart, which bounds the log. A writer that
// calls wait_for_room() before its next transaction is held back while the
// last commit left `hold_frames` or more, until the thread has tried a
// restarting checkpoint: with no writer racing for the lock, it succeeds
// unless a reader still uses the log.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kal::platform::db {

struct ConnectOptions;

struct CheckpointOptions {
  int passive_frames = 1000;
  int restart_frames = 8000;
  int backstop_frames = 10000;
  int hold_frames = 8000;
  std::chrono::milliseconds idle{500};
  // Of the checkpoint connection: how long a restarting or truncating
  // checkpoint waits for the writer's lock (taken between an import's chunks)
  // and for readers; writers wait meanwhile.
  std::chrono::milliseconds busy_timeout{1000};
};

class Checkpointer {
 public:
  explicit Checkpointer(CheckpointOptions options = {});
  // Stops the thread (see stop()).
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Starts the thread, which opens its connection with `options` (their
  // checkpointer left out). Once; later calls do nothing. A connection that
  // cannot be opened is logged; commits then only keep the backstop.
  void start(const ConnectOptions& options);
  // Ends the thread after a last truncating checkpoint and closes its
  // connection. Idempotent; blocks until the thread has ended.
  void stop() noexcept;

  // A commit left `frames` frames in the log. Any thread; never blocks on a
  // checkpoint.
  void committed(int frames) noexcept;

  // Called by a writer holding no transaction (nor any read snapshot) before
  // it opens its next one. While the log holds `hold_frames` or more, waits
  // until the thread has ended a restarting checkpoint begun or asked for
  // meanwhile, the thread stops, or `bound` has passed; returns at once
  // without a running thread. Answers whether the log is now under the
  // limit. Any thread but the checkpointer's.
  bool wait_for_room(std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) noexcept;

  const CheckpointOptions& options() const noexcept { return options_; }
  // The most frames any commit reported since the last reset (benchmarks).
  int largest_log() const noexcept;
  void reset_largest_log() noexcept;

 private:
  void run(ConnectOptions options);

  CheckpointOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int pending_ = 0;    // frames added to the log since the last passive checkpoint
  int log_ = 0;        // frames in the log: the last commit's, 0 once restarted
  bool dirty_ = false;  // a commit since the last truncating checkpoint
  bool stopping_ = false;
  bool running_ = false;         // started, and not ended nor without its connection
  bool restart_wanted_ = false;  // a writer waits for a restarting checkpoint
  std::uint64_t restarts_ = 0;   // restarting checkpoints ended (done or busy)
  std::condition_variable room_;
  int largest_ = 0;
  std::chrono::steady_clock::time_point last_commit_{};
  std::thread thread_;
};

}  // namespace kal::platform::db
