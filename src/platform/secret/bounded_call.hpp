#pragma once
// One blocking call made of GIO asynchronous steps, run on a private main
// context of the calling thread and cancelled when its time limit passes.
#include <gio/gio.h>

#include <chrono>
#include <string>
#include <utility>

namespace kal::platform::secret {

class BoundedCall {
 public:
  // Makes the context the calling thread's default until destruction; the
  // limit runs from here. Destroy on the same thread.
  explicit BoundedCall(std::chrono::milliseconds limit);
  ~BoundedCall();
  BoundedCall(const BoundedCall&) = delete;
  BoundedCall& operator=(const BoundedCall&) = delete;

  // Starts one step through `start(cancellable, callback, data)` and runs the
  // context until it calls back. Its result (unref it), or null when the step
  // did not come back soon after being cancelled: it is then abandoned, and
  // so is every later step of this call.
  template <class Start>
  GAsyncResult* step(Start&& start) {
    if (abandoned_) return nullptr;
    result_ = nullptr;
    std::forward<Start>(start)(cancellable_, &BoundedCall::finished, this);
    return wait();
  }

  bool timed_out() const { return timed_out_; }

  // Why a step failed, in English: the time-out when the limit cancelled it,
  // else `error`'s own text (or `fallback` without one). Clears `error`.
  std::string reason(GError*& error, const char* fallback = "unknown error") const;

 private:
  static void finished(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean expire(gpointer self);
  GAsyncResult* wait();

  std::chrono::milliseconds limit_;
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_;
  GAsyncResult* result_ = nullptr;
  bool timed_out_ = false;
  bool abandoned_ = false;
};

}  // namespace kal::platform::secret
