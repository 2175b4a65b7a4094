/*
 * Carries each window operation to the GTK main thread as a closure. The state queries go through
 * ask, which waits for a bool; the actions go through act, which wraps ask and drops the value;
 * queue posts without waiting. The native window is looked up only on the main thread, when the
 * job runs.
 */
#include "platform/shell/window.hpp"

#include <future>
#include <memory>
#include <optional>

#include "platform/shell/shell_internal.hpp"

namespace kal::platform::shell {
namespace {

constexpr const char* no_window = "the window does not exist yet";
constexpr const char* loop_gone = "the event loop has ended";
constexpr const char* no_answer = "the window did not answer";

}  // namespace

Window::Window(App::Impl& impl, std::string label)
    : impl_(impl), label_(std::move(label)), main_thread_(std::this_thread::get_id()) {}

Result<void> Window::queue(std::function<void(GtkWindow*)> job) {
  if (impl_.exiting.load()) return fail(loop_gone);
  // The closure holds the shell's state and not this handle, so the handle may be gone when the
  // job runs; the state may not.
  App::Impl* impl = &impl_;
  post_to_main([impl, job = std::move(job)] {
    if (impl->window) job(GTK_WINDOW(impl->window));
  });
  return {};
}

Result<bool> Window::ask(std::function<bool(GtkWindow*)> job) {
  // Waiting here on the main thread would block the very loop that has to run the job.
  if (std::this_thread::get_id() == main_thread_) {
    if (!impl_.window) return fail(no_window);
    return job(GTK_WINDOW(impl_.window));
  }
  if (impl_.exiting.load()) return fail(loop_gone);
  // Empty: no window by then.
  auto done = std::make_shared<std::promise<std::optional<bool>>>();
  std::future<std::optional<bool>> answer = done->get_future();
  App::Impl* impl = &impl_;
  // The closure shares the promise, so a job that runs after the time-out still has somewhere to
  // put its answer.
  post_to_main([impl, done, job = std::move(job)] {
    done->set_value(impl->window ? std::optional<bool>(job(GTK_WINDOW(impl->window))) : std::nullopt);
  });
  if (answer.wait_for(answer_timeout) != std::future_status::ready) return fail(no_answer);
  const std::optional<bool> value = answer.get();
  if (!value) return fail(no_window);
  return *value;
}

Result<void> Window::act(std::function<void(GtkWindow*)> job) {
  auto r = ask([job = std::move(job)](GtkWindow* w) {
    job(w);
    return true;
  });
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<bool> Window::is_minimized() {
  return ask([](GtkWindow* w) {
    // A widget that is not realized has no GdkWindow yet; it counts as not minimized.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

Result<bool> Window::is_visible() {
  return ask([](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; });
}

Result<void> Window::unminimize() {
  // Success means the request was made; the window manager may carry it out later.
  return act([](GtkWindow* w) { gtk_window_deiconify(w); });
}

Result<void> Window::show() {
  return act([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

Result<void> Window::set_always_on_top(bool on) {
  return act([on](GtkWindow* w) { gtk_window_set_keep_above(w, on); });
}

Result<void> Window::set_focus() {
  return act([](GtkWindow* w) { gtk_window_present_with_time(w, GDK_CURRENT_TIME); });
}

Result<void> Window::request_user_attention() {
  return act([](GtkWindow* w) { gtk_window_set_urgency_hint(w, TRUE); });
}

}  // namespace kal::platform::shell
