#pragma once
// A handle on one window of the shell, usable from any thread: each
// operation runs on the GTK main thread. Questions and actions wait for the
// main thread's answer (at most answer_timeout); called on the main thread
// they run at once. Errors are the shell's texts ("the window does not exist
// yet", "the event loop has ended", ...).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/result.hpp"
#include "platform/shell/shell.hpp"

typedef struct _GtkWindow GtkWindow;

namespace kal::platform::shell {

class Window {
 public:
  // Made on the main thread by the shell.
  Window(App::Impl& impl, std::string label);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }

  Result<bool> is_minimized();
  Result<bool> is_visible();
  Result<void> unminimize();
  Result<void> show();
  Result<void> set_always_on_top(bool on);
  Result<void> set_focus();
  // Informational: the urgency hint.
  Result<void> request_user_attention();

  // Queues `job` on the main thread with the native window and returns at
  // once; fails only when the event loop is gone. The job is skipped when the
  // window does not exist by then.
  Result<void> queue(std::function<void(GtkWindow*)> job);
  // Runs `job` on the main thread with the native window and waits for its
  // answer. After a time-out the job may still run later: it must own what
  // it captures.
  Result<bool> ask(std::function<bool(GtkWindow*)> job);

  static constexpr std::chrono::seconds answer_timeout{5};

 private:
  Result<void> act(std::function<void(GtkWindow*)> job);

  App::Impl& impl_;
  std::string label_;
  std::thread::id main_thread_;  // the thread that made the handle: GTK's
};

}  // namespace kal::platform::shell
