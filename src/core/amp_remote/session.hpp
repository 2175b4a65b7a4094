#pragma once
// The one running amplifier remote: the slots shared with the commands, the
// publication of its view and cover, and the selection that starts and
// replaces it. A Denon/Marantz or Onkyo remote is a session on the Asio pool
// (one strand per remote) that keeps a TCP connection, drives its codec and
// publishes every change; Asio stays in session.cpp. A Yamaha remote is
// polled over HTTP by its own task (yamaha.hpp).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/amp_remote/model.hpp"
#include "helper/event/emitter.hpp"

namespace kal::core::amp_remote::session {

// The status of one remote, shared by its session and the commands.
struct SharedStatus {
  std::mutex mutex;
  Status status;
};

// A remote's stop mark. select() sets it under the lock; every write,
// publication, cover and address change of the remote tests it under the
// same lock, so nothing of a replaced remote goes out once select() returned.
struct Life {
  std::mutex mutex;
  bool stopped = false;
};

// The running task of a remote.
class Task {
 public:
  virtual ~Task() = default;
  // Hands one command to the task; never waits.
  virtual void post(Command command) = 0;
  // Ends the task at its next step (its connection is closed). Any thread.
  virtual void stop() = 0;
};

// Where the user's commands go: in order, to the task's queue.
class CommandSender {
 public:
  CommandSender() = default;
  CommandSender(std::weak_ptr<Task> task, std::shared_ptr<Life> life) : task_(std::move(task)), life_(std::move(life)) {}
  // False once the remote was stopped (the channel is closed).
  bool send(Command command) const;

 private:
  std::weak_ptr<Task> task_;
  std::shared_ptr<Life> life_;
};

struct Remote {
  Amp amp;
  CommandSender commands;
  std::shared_ptr<SharedStatus> status;
  std::shared_ptr<Task> task;
  std::shared_ptr<Life> life;
};

struct RemoteSlot {
  std::mutex mutex;
  std::optional<Remote> remote;
};
// Locked before any status mutex; held only for short work.
extern RemoteSlot REMOTE;

// A cell set once: a second set() keeps the first value.
template <class T>
struct Once {
  std::mutex mutex;
  T value;
  bool set(T given) {
    std::lock_guard lock(mutex);
    if (value) return false;
    value = std::move(given);
    return true;
  }
  T get() {
    std::lock_guard lock(mutex);
    return value;
  }
};

// Where the two events go; unset, they are dropped.
extern Once<helper::event::Emitter> APP;
// Told of an amplifier found at a new address, with the stop mark of the
// remote that moved (stores it again). Called with REMOTE locked: it must
// not wait.
using OnMoved = std::function<void(const Amp& amp, std::shared_ptr<Life> life)>;
extern Once<OnMoved> ON_MOVED;
// Hands the amplifier to ON_MOVED; nothing when none is set.
void moved(const Amp& amp, std::shared_ptr<Life> life);

// The waits of a session; tests shorten them.
struct Timings {
  std::chrono::milliseconds connect{4000};
  std::chrono::milliseconds retry{5000};
  std::chrono::milliseconds keepalive{30000};
  std::chrono::milliseconds discovery{2000};
  std::chrono::milliseconds yamaha_tick{1500};  // between two polls of a Yamaha receiver
};
// Finds the amplifiers on the network within the timeout. Blocking; runs
// on the blocking pool.
using Discover = std::function<std::vector<Amp>(std::chrono::milliseconds timeout)>;

// For the remotes selected from now on. Any thread. The discovery answers
// nothing until one is installed.
void set_timings(const Timings& timings);
void set_discovery(Discover discover);

// Replaces the running remote: the old one is stopped (nothing of it is
// written or emitted after the return); none emits "amp-remote-state" null.
// Never waits on the network. Any thread.
void select(std::optional<Amp> amp);

// The running remote's amplifier, caps and state; none without a remote.
std::optional<View> view();

// Emits "amp-remote-state" with the view of the amplifier and status.
void publish(const Amp& amp, SharedStatus& status);
// Emits "amp-remote-cover" with the cover as a data URL, or null.
void emit_cover(SharedStatus& status);

}  // namespace kal::core::amp_remote::session
