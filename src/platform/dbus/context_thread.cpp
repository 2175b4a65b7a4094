/*
 * Runs posted work on a thread with its own GLib context and loop, from the constructor until the
 * destructor quits the loop and joins.
 */
#include "platform/dbus/context_thread.hpp"

#include <pthread.h>

namespace kal::platform::dbus {
namespace {

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

ContextThread::ContextThread(std::string name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<void> running;
  auto started = running.get_future();
  thread_ = std::thread([this, name = std::move(name), &running] {
    // Linux takes at most 15 characters plus the terminator.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    g_main_context_push_thread_default(context_);
    running.set_value();
    g_main_loop_run(loop_);
    // What was posted before the quit still runs.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  // The thread uses the local promise by reference, so the constructor may not return before it is
  // set.
  started.wait();
}

ContextThread::~ContextThread() {
  // Quitting from posted work cannot be lost: it runs only once the loop is running, after work
  // posted earlier.
  post([this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void ContextThread::post(std::function<void()> work) {
  g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, run_work, new std::function<void()>(std::move(work)),
                             free_work);
}

}  // namespace kal::platform::dbus
