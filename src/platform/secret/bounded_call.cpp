#include "platform/secret/bounded_call.hpp"

#include <fmt/format.h>

namespace kal::platform::secret {
namespace {

// How long a cancelled step may take to come back before it is abandoned.
constexpr guint cancel_grace_ms = 2000;

}  // namespace

BoundedCall::BoundedCall(std::chrono::milliseconds limit)
    : limit_(limit), context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
  g_main_context_push_thread_default(context_);
  timer_ = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(timer_, &BoundedCall::expire, this, nullptr);
  g_source_attach(timer_, context_);
}

BoundedCall::~BoundedCall() {
  g_source_destroy(timer_);
  g_source_unref(timer_);
  if (!abandoned_) {
    // What the finished steps left queued (unsubscriptions, closes): bounded.
    for (int i = 0; i < 100 && g_main_context_iteration(context_, FALSE); ++i) {
    }
  }
  if (result_) g_object_unref(result_);
  g_main_context_pop_thread_default(context_);
  // An abandoned step keeps its own references to the context and the
  // cancellable; its callback never runs, as nobody iterates the context.
  g_object_unref(cancellable_);
  g_main_context_unref(context_);
}

void BoundedCall::finished(GObject*, GAsyncResult* result, gpointer self) {
  static_cast<BoundedCall*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean BoundedCall::expire(gpointer self) {
  auto* call = static_cast<BoundedCall*>(self);
  call->timed_out_ = true;
  g_cancellable_cancel(call->cancellable_);
  return G_SOURCE_REMOVE;
}

GAsyncResult* BoundedCall::wait() {
  GSource* grace = nullptr;
  bool grace_over = false;
  while (!result_ && !grace_over) {
    if (timed_out_ && !grace) {
      grace = g_timeout_source_new(cancel_grace_ms);
      g_source_set_callback(
          grace, [](gpointer over) -> gboolean { *static_cast<bool*>(over) = true; return G_SOURCE_REMOVE; },
          &grace_over, nullptr);
      g_source_attach(grace, context_);
    }
    g_main_context_iteration(context_, TRUE);
  }
  if (grace) {
    g_source_destroy(grace);
    g_source_unref(grace);
  }
  if (!result_) abandoned_ = true;
  return std::exchange(result_, nullptr);
}

std::string BoundedCall::reason(GError*& error, const char* fallback) const {
  std::string text;
  if (timed_out_) {
    text = fmt::format("timed out after {} s", std::chrono::duration_cast<std::chrono::seconds>(limit_).count());
  } else {
    text = error ? error->message : fallback;
  }
  g_clear_error(&error);
  return text;
}

}  // namespace kal::platform::secret
