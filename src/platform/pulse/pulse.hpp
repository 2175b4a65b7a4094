#pragma once
// libpulse under a threaded main loop: one owned loop and context per
// connection, waits that end on the loop's signal or a deadline, and the one
// form of an error. Every call that touches libpulse objects holds the loop
// lock (Lock); callbacks run on the loop's thread with the lock held.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::platform::pulse {

// "{what}: {pa_strerror}" for the context's last error.
std::string error(std::string_view what, pa_context* context);

// A running pa_threaded_mainloop with a connected context. Not copyable;
// destroying it disconnects and stops the loop (never from the loop thread).
class Connection {
 public:
  // Connects with NOAUTOSPAWN to the server the environment names; fails when
  // the context is not ready within `timeout`. Blocking.
  static Result<std::shared_ptr<Connection>> open(std::string_view client_name,
                                                  std::chrono::milliseconds timeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const noexcept { return loop_; }
  pa_context* context() const noexcept { return context_; }
  // The context is still ready (false once the server went away).
  bool alive() const;

  // Wakes every wait; callable from the loop thread only.
  void signal() const { pa_threaded_mainloop_signal(loop_, 0); }
  // With the lock held: waits until `done` is true, the context fails, or
  // `timeout` passes. True when `done`.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
  // With the lock held: waits for `operation` (taken over) to end. True when
  // it completed.
  bool wait(pa_operation* operation, std::chrono::milliseconds timeout) const;

 private:
  Connection() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Holds the loop lock of a connection for a scope.
class Lock {
 public:
  explicit Lock(const Connection& connection) : loop_(connection.loop()) { pa_threaded_mainloop_lock(loop_); }
  ~Lock() { pa_threaded_mainloop_unlock(loop_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// An owned pa_stream reference; unref under the lock by the owner.
struct StreamUnref {
  void operator()(pa_stream* stream) const noexcept { pa_stream_unref(stream); }
};
using StreamPtr = std::unique_ptr<pa_stream, StreamUnref>;

}  // namespace kal::platform::pulse
