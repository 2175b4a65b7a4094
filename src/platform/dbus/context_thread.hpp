#pragma once
// A thread of its own that runs a GLib main context: D-Bus objects and
// signal subscriptions made on it are dispatched there, away from the GTK
// loop of the main thread.
#include <glib.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace kal::platform::dbus {

class ContextThread {
 public:
  // Starts the thread; its context is its thread default from the start.
  explicit ContextThread(std::string name);
  // Stops the loop (work already posted runs first) and joins. Not from the
  // thread itself.
  ~ContextThread();
  ContextThread(const ContextThread&) = delete;
  ContextThread& operator=(const ContextThread&) = delete;

  // Runs `work` on the thread; returns at once. Any thread. Work posted
  // after the loop has stopped is dropped.
  void post(std::function<void()> work);

  // Runs `work` on the thread and waits for its result (at once when called
  // on the thread).
  template <class F>
  std::invoke_result_t<F> call(F work) {
    using R = std::invoke_result_t<F>;
    if (on_thread()) return work();
    std::packaged_task<R()> task(std::move(work));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace kal::platform::dbus
