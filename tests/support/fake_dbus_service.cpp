/*
 * Exports objects on a bus from a dedicated thread with its own GLib main context and logs the
 * method calls they get. The constructor fills State, starts serve() and blocks until the name is
 * owned or the start fails. From then on on_method() runs on that thread for each call, while
 * tests read the log or wait on it from their own threads under the mutex. Signals and the final
 * quit are posted into the context, so they run on the service's thread too.
 */
#include "support/fake_dbus_service.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

namespace kal::test {

struct FakeDbusService::State {
  std::string address, name, path, xml;
  Handler handler;
  GBusNameOwnerFlags owner_flags = G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint owner = 0;
  guint registration = 0;
  std::vector<Object> extra;
  std::vector<GDBusNodeInfo*> extra_nodes;
  std::vector<guint> extra_registrations;
  FdSource fd_source;  // under mutex

  // Guards calls, fd_source, ready and failed. The settings above are filled in before the thread
  // starts, and the bus, node and registration fields are used on the service's thread.
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  bool failed = false;
  std::vector<Call> calls;
};

namespace {

using State = FakeDbusService::State;

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
  auto* s = static_cast<State*>(data);
  FakeDbusService::FdSource fds;
  {
    std::lock_guard lock(s->mutex);
    const gchar* sender = g_dbus_method_invocation_get_sender(invocation);
    // The log takes its own reference to the parameters so that they outlive the invocation; the
    // destructor drops it. Recording comes before the reply, so a caller that has its answer
    // already finds its call in calls().
    s->calls.push_back({method, g_variant_ref(parameters), sender ? sender : "",
                        g_dbus_method_invocation_get_object_path(invocation)});
    fds = s->fd_source;
  }
  s->changed.notify_all();
  // Handler and source run with the mutex free, so they may use calls() or set_fd_source() without
  // deadlock. A source replaced by the handler takes effect from the next call, as this one was
  // copied above.
  GVariant* reply = s->handler ? s->handler(method, parameters) : nullptr;
  std::vector<int> sent = fds ? fds(method) : std::vector<int>();
  if (sent.empty()) {
    g_dbus_method_invocation_return_value(invocation, reply);
    return;
  }
  GUnixFDList* list = g_unix_fd_list_new();
  for (int fd : sent) {
    // The append duplicates the descriptor, so this copy is closed here; otherwise a pipe's write
    // end would stay open in this process and its reader would see no EOF.
    g_unix_fd_list_append(list, fd, nullptr);
    ::close(fd);
  }
  g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, reply, list);
  g_object_unref(list);
}

const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};

void mark(State* s, bool ok) {
  {
    std::lock_guard lock(s->mutex);
    s->ready = ok;
    s->failed = !ok;
  }
  s->changed.notify_all();
}

void serve(std::shared_ptr<State> s) {
  // GDBus delivers method calls and name callbacks to the context that is the thread's default at
  // registration, so this push has to come before the objects are registered and the name is
  // requested.
  g_main_context_push_thread_default(s->context);
  GError* error = nullptr;
  s->bus = g_dbus_connection_new_for_address_sync(
      s->address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  s->node = g_dbus_node_info_new_for_xml(s->xml.c_str(), &error);
  if (s->bus && s->node && s->node->interfaces && s->node->interfaces[0]) {
    s->registration = g_dbus_connection_register_object(s->bus, s->path.c_str(), s->node->interfaces[0], &vtable,
                                                        s.get(), nullptr, &error);
  }
  for (const FakeDbusService::Object& o : s->extra) {
    // The main registration doubles as the success flag: a failed extra object sets it to 0, and
    // the start is then reported as failed.
    if (!s->registration) break;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(o.interface_xml.c_str(), &error);
    if (!node || !node->interfaces || !node->interfaces[0]) {
      if (node) g_dbus_node_info_unref(node);
      s->registration = 0;
      break;
    }
    s->extra_nodes.push_back(node);
    const guint id = g_dbus_connection_register_object(s->bus, o.path.c_str(), node->interfaces[0], &vtable,
                                                       s.get(), nullptr, &error);
    if (!id) {
      s->registration = 0;
      break;
    }
    s->extra_registrations.push_back(id);
  }
  if (!s->registration) {
    g_clear_error(&error);
    mark(s.get(), false);
  } else {
    // The name is requested after the objects are exported, so a client that sees it appear can
    // call them at once. With DO_NOT_QUEUE alone, a name held by another peer leads to the lost
    // callback, hence to a failed start instead of a place in the queue.
    s->owner = g_bus_own_name_on_connection(
        s->bus, s->name.c_str(), s->owner_flags,
        [](GDBusConnection*, const gchar*, gpointer data) { mark(static_cast<State*>(data), true); },
        [](GDBusConnection*, const gchar*, gpointer data) { mark(static_cast<State*>(data), false); }, s.get(),
        nullptr);
    g_main_loop_run(s->loop);
    g_bus_unown_name(s->owner);
    g_dbus_connection_unregister_object(s->bus, s->registration);
  }
  for (guint id : s->extra_registrations) g_dbus_connection_unregister_object(s->bus, id);
  for (GDBusNodeInfo* node : s->extra_nodes) g_dbus_node_info_unref(node);
  if (s->bus) {
    g_dbus_connection_flush_sync(s->bus, nullptr, nullptr);
    g_object_unref(s->bus);
  }
  if (s->node) g_dbus_node_info_unref(s->node);
  g_main_context_pop_thread_default(s->context);
}

}  // namespace

FakeDbusService::FakeDbusService(const std::string& bus_address, std::string name, std::string path,
                                 std::string interface_xml, Handler handler, GBusNameOwnerFlags owner_flags,
                                 std::vector<Object> extra_objects)
    : state_(std::make_shared<State>()) {
  state_->owner_flags = owner_flags;
  state_->extra = std::move(extra_objects);
  state_->address = bus_address;
  state_->name = std::move(name);
  state_->path = std::move(path);
  state_->xml = std::move(interface_xml);
  state_->handler = std::move(handler);
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  thread_ = std::thread(serve, state_);
  std::unique_lock lock(state_->mutex);
  const bool settled = state_->changed.wait_for(lock, event_deadline,
                                                [&] { return state_->ready || state_->failed; });
  if (!settled || !state_->ready) {
    // The thread may still need the mutex in mark() before it can end, so joining with the lock
    // held could deadlock.
    lock.unlock();
    g_main_loop_quit(state_->loop);
    thread_.join();
    throw std::runtime_error("the fake service could not own " + state_->name);
  }
}

FakeDbusService::~FakeDbusService() {
  g_main_context_invoke(
      state_->context, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  thread_.join();
  for (Call& c : state_->calls) g_variant_unref(c.parameters);
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

std::vector<FakeDbusService::Call> FakeDbusService::calls(const std::string& method) const {
  std::lock_guard lock(state_->mutex);
  std::vector<Call> out;
  for (const Call& c : state_->calls) {
    if (method.empty() || c.method == method) out.push_back(c);
  }
  return out;
}

// Calls logged before the wait count too: with two already there, a count of 2 returns true at
// once. An empty name is no wildcard here, unlike in calls().
bool FakeDbusService::wait_for(const std::string& method, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const Call& c : state_->calls) n += c.method == method;
    return n >= count;
  });
}

void FakeDbusService::set_fd_source(FdSource source) {
  std::lock_guard lock(state_->mutex);
  state_->fd_source = std::move(source);
}

void FakeDbusService::emit_signal(const std::string& path, const std::string& interface,
                                  const std::string& member, GVariant* parameters) {
  // The job lives on this stack frame, and the wait below keeps it alive until the service's
  // thread has sent the signal. Sinking the floating reference keeps the parameters valid until
  // the unref at the end.
  struct Job {
    State* state;
    std::string path, interface, member;
    GVariant* parameters;
    std::promise<void> done;
  } job{state_.get(), path, interface, member, g_variant_ref_sink(parameters), {}};
  auto sent = job.done.get_future();
  g_main_context_invoke(
      state_->context,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        g_dbus_connection_emit_signal(j->state->bus, nullptr, j->path.c_str(), j->interface.c_str(),
                                      j->member.c_str(), j->parameters, nullptr);
        g_dbus_connection_flush_sync(j->state->bus, nullptr, nullptr);
        j->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  sent.wait();
  g_variant_unref(job.parameters);
}

}  // namespace kal::test
