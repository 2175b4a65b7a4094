/*
 * Turns libpulse's callbacks into blocking waits with a deadline. open() connects a context,
 * starts the loop thread and waits until the context is ready; later callers take a Lock and use
 * wait(). The callbacks run on the loop thread and at most set a flag before they signal the loop;
 * the waiting thread then wakes and tests its own condition again.
 */
#include "platform/pulse/pulse.hpp"

#include <fmt/core.h>

namespace kal::platform::pulse {

namespace {

struct Deadline {
  const Connection* connection;
  bool passed = false;
};

void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* deadline = static_cast<Deadline*>(userdata);
  deadline->passed = true;
  deadline->connection->signal();
}

void on_context_state(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

bool context_good(pa_context* context) {
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
}

}  // namespace

std::string error(std::string_view what, pa_context* context) {
  const int code = context ? pa_context_errno(context) : PA_ERR_UNKNOWN;
  return fmt::format("{}: {}", what, pa_strerror(code));
}

Result<std::shared_ptr<Connection>> Connection::open(std::string_view client_name, std::chrono::milliseconds timeout) {
  // Owned from the start: each early return below runs the destructor, which copes with a null
  // loop_ or context_.
  std::shared_ptr<Connection> connection(new Connection);
  connection->loop_ = pa_threaded_mainloop_new();
  if (connection->loop_ == nullptr) return fail("pa_threaded_mainloop_new failed");
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->loop_);
  connection->context_ = pa_context_new(api, std::string(client_name).c_str());
  if (connection->context_ == nullptr) return fail("pa_context_new failed");
  pa_context_set_state_callback(connection->context_, on_context_state, connection->loop_);
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail(error("pa_context_connect", connection->context_));
  if (pa_threaded_mainloop_start(connection->loop_) < 0) return fail("pa_threaded_mainloop_start failed");
  // The loop thread runs from here on, so reading the context needs the lock. Being declared after
  // `connection`, the lock is released first on a failed return; the destructor's stop joins the
  // loop thread and must not hold it.
  Lock lock(*connection);
  const bool ready = connection->wait(
      [&] { return pa_context_get_state(connection->context_) == PA_CONTEXT_READY; }, timeout);
  if (!ready) {
    if (!context_good(connection->context_)) return fail(error("pa_context_connect", connection->context_));
    return fail("pa_context_connect: the server did not answer in time");
  }
  return connection;
}

Connection::~Connection() {
  // Once the loop thread has ended no callback can run, so the context is taken down without the
  // lock. The loop is freed last because the context works through its API.
  if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

bool Connection::alive() const {
  Lock lock(*this);
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool Connection::wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  if (done()) return true;
  Deadline deadline{this};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  const auto usec = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
  pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + usec, on_deadline, &deadline);
  bool ok = false;
  for (;;) {
    // Tested before the deadline, so a result that arrives together with the timer still counts.
    if (done()) {
      ok = true;
      break;
    }
    // A connection not yet ready is still good while it connects.
    if (!context_good(context_) || deadline.passed) break;
    // Gives up the lock while asleep and holds it again on return. A signal wakes every waiter
    // whatever its cause, hence the loop.
    pa_threaded_mainloop_wait(loop_);
  }
  // The timer points at `deadline` in this stack frame, so it must go before the return.
  if (timer != nullptr) api->time_free(timer);
  return ok;
}

bool Connection::wait(pa_operation* operation, std::chrono::milliseconds timeout) const {
  if (operation == nullptr) return false;
  pa_operation_set_state_callback(
      operation, [](pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      loop_);
  const bool ended =
      wait([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
  // An operation can also end as cancelled, for instance when the context disconnects; that is not
  // a success.
  const bool done = ended && pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  if (!ended) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return done;
}

}  // namespace kal::platform::pulse
