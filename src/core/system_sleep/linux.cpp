/*
 * Talks to login1 and the desktop portal over D-Bus and wraps what they grant in move-only owners.
 * The portal side keeps its connection for as long as the request is held, while the login1 side
 * keeps just a descriptor and drops the connection at once. The listener works on a private main
 * context: a signal enters on_prepare_for_sleep, which emits the event and then gives up or
 * retakes the delay lock kept in Listener. Listener lives on run_loop's stack, so teardown there
 * has to cut off the callbacks before it returns.
 */
#include "core/system_sleep/linux.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "core/sandbox/sandbox.hpp"
#include "platform/dbus/session_bus.hpp"
#include "platform/dbus/system_bus.hpp"
#include "platform/log/log.hpp"

namespace kal::core::system_sleep::linux {
namespace {

constexpr const char* login1_name = "org.freedesktop.login1";
constexpr const char* login1_path = "/org/freedesktop/login1";
constexpr const char* login1_manager = "org.freedesktop.login1.Manager";
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

// How long the page has to pause before the system suspends.
constexpr auto pause_delay = std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);

// The message is copied before g_clear_error frees it. That call also nulls the caller's pointer,
// so the error cannot be freed twice. A null error gives the fallback text.
std::string take_error(GError*& error) {
  std::string text = error ? error->message : "erreur inconnue";
  g_clear_error(&error);
  return text;
}

// An unref alone would leave the stream open while another reference exists, so the close is
// explicit. Null is accepted, which lets a moved-from PortalRequest pass through here.
void close_connection(GDBusConnection* connection) {
  if (!connection) return;
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

}  // namespace

// Assigning over a live lock releases it first. Without the self test, reset() would close the
// very descriptor that is to be kept.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Going back to -1 matters: a second reset(), or the destructor after it, could otherwise close a
// number the process has since reused.
void Descriptor::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Nulling the source leaves a single owner; two would close and unref the same connection.
PortalRequest::PortalRequest(PortalRequest&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), handle_(std::move(other.handle_)) {}

PortalRequest& PortalRequest::operator=(PortalRequest&& other) noexcept {
  if (this != &other) {
    close_connection(connection_);
    connection_ = std::exchange(other.connection_, nullptr);
    handle_ = std::move(other.handle_);
  }
  return *this;
}

PortalRequest::~PortalRequest() {
  close_connection(connection_);
}

Result<PortalRequest> portal_inhibit() {
  std::string why;
  GDBusConnection* bus = platform::dbus::open_session_bus(&why);
  if (!bus) return fail(std::move(why));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string("Lecture en cours"));
  GError* error = nullptr;
  // The builder is consumed by g_variant_new and the floating tuple by the call, so no path below
  // frees them.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, portal_name, portal_path, "org.freedesktop.portal.Inhibit", "Inhibit",
                                  g_variant_new("(sua{sv})", "", 4u, &options), G_VARIANT_TYPE("(o)"),
                                  G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &error);
  if (!reply) {
    close_connection(bus);
    return fail(take_error(error));
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // `handle` points into `reply` ("&o" borrows), so it has to be copied into the request before
  // the unref. From here on `request` owns `bus`.
  PortalRequest request(bus, handle);
  g_variant_unref(reply);
  return request;
}

void release_portal(PortalRequest request) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(request.connection(), portal_name, request.handle().c_str(),
                                                "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    log::warn("[veille] fin du blocage par le portail : {}", take_error(error));
  }
  // `request` closes its connection as it goes.
}

Result<Descriptor> inhibit(std::string_view mode, std::string_view why) {
  std::string open_error;
  GDBusConnection* bus = platform::dbus::open_system_bus(&open_error);
  if (!bus) return fail(std::move(open_error));
  // GVariant's "s" reads a C string, and a string_view need not end in a null byte, hence the
  // copies.
  const std::string mode_text(mode), why_text(why);
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, login1_name, login1_path, login1_manager, "Inhibit",
      g_variant_new("(ssss)", "sleep", "Kalvestra", why_text.c_str(), mode_text.c_str()),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &fds, nullptr, &error);
  // The lock follows the descriptor, not the connection, and the descriptors already sit in `fds`,
  // so the connection can go before the reply is read.
  close_connection(bus);
  if (!reply) {
    if (fds) g_object_unref(fds);
    return fail(take_error(error));
  }
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  int count = 0;
  // The reply body is just an index into the list that came beside it. Stealing makes this
  // function the owner of every descriptor, so each is either kept or closed: with index 0 and two
  // descriptors, the first goes to `out` and the second is closed.
  gint* list = fds ? g_unix_fd_list_steal_fds(fds, &count) : nullptr;
  if (fds) g_object_unref(fds);
  Descriptor out;
  for (int i = 0; i < count; ++i) {
    if (i == index)
      out = Descriptor(list[i]);
    else
      ::close(list[i]);
  }
  g_free(list);
  // Reached when there was no list, an empty one, or an index outside it; whatever was received
  // has been closed by then.
  if (!out) return fail("Inhibit : aucun descripteur dans la réponse");
  ::fcntl(out.get(), F_SETFD, ::fcntl(out.get(), F_GETFD) | FD_CLOEXEC);
  return out;
}

namespace {

// What run_loop shares with its callbacks through their user-data pointer. `emit` is borrowed from
// the caller; run_loop frees `loop`.
struct Listener {
  const helper::event::Emitter* emit = nullptr;
  GMainLoop* loop = nullptr;
  Descriptor delay;
  std::string error;  // set when a signal carries no boolean

  // A refusal leaves `delay` empty and is no error: sleeps are still reported, and the next
  // `false` signal asks again.
  void take_delay_lock() {
    auto fd = inhibit("delay", "Mise en pause avant la veille");
    if (fd) delay = std::move(*fd);
  }
};

void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
  auto* l = static_cast<Listener*>(data);
  // After a malformed signal the loop is already quitting; a later signal must neither replace the
  // first error nor retake the lock.
  if (!l->error.empty()) return;
  // g_variant_get needs a format that matches the value, so the type is tested before unpacking.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
    l->error = std::string("PrepareForSleep : argument ") + g_variant_get_type_string(parameters) +
               " au lieu de (b)";
    l->delay.reset();
    g_main_loop_quit(l->loop);
    return;
  }
  gboolean sleeping = FALSE;
  g_variant_get(parameters, "(b)", &sleeping);
  helper::event::send_event(*l->emit, "systeme-veille", sleeping ? "true" : "false");
  if (sleeping) {
    // The page pauses meanwhile; then the suspend may go on.
    std::this_thread::sleep_for(pause_delay);
    // Closing the descriptor is what lets login1 go on, so it comes after both the event and the
    // wait.
    l->delay.reset();
  } else if (!l->delay) {
    // The wake-up needs a new lock because the old one was given up above. When one is still held,
    // `false` takes no second one.
    l->take_delay_lock();
  }
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  g_main_loop_quit(static_cast<Listener*>(data)->loop);
}

}  // namespace

Result<void> run_loop(const helper::event::Emitter& emit) {
  GMainContext* context = g_main_context_new();
  // GDBus delivers a signal to the context that was the thread default when it was subscribed to,
  // so the push has to come before the subscription.
  g_main_context_push_thread_default(context);
  std::string why;
  GDBusConnection* bus = platform::dbus::open_system_bus(&why);
  if (!bus) {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return fail(std::move(why));
  }
  // With exit-on-close set, GIO would end the whole process when the bus goes away; here that must
  // end only the loop.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  Listener listener;
  listener.emit = &emit;
  listener.loop = g_main_loop_new(context, FALSE);
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, login1_name, login1_manager, "PrepareForSleep", login1_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_prepare_for_sleep, &listener, nullptr);
  // One round trip: the bus has the match rule before the delay lock is
  // asked for, so no PrepareForSleep after it goes unseen.
  if (GVariant* id = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr))
    g_variant_unref(id);
  listener.take_delay_lock();
  const gulong closed = g_signal_connect(bus, "closed", G_CALLBACK(on_closed), &listener);
  // A close that happened before the handler was connected would not quit the loop, which would
  // then wait for ever; the test covers that case.
  if (!g_dbus_connection_is_closed(bus)) g_main_loop_run(listener.loop);
  // Both callbacks hold a pointer to `listener`, so they are detached before its lock and its loop
  // are let go.
  g_signal_handler_disconnect(bus, closed);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  listener.delay.reset();
  close_connection(bus);
  g_main_loop_unref(listener.loop);
  // What the connection still had queued for this context goes with it.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!listener.error.empty()) return fail(std::move(listener.error));
  return {};
}

void watch_sleep(helper::event::Emitter emit) {
  if (sandbox::flatpak_id()) {
    log::info("[veille] Flatpak : pas de pause automatique avant la veille");
    return;
  }
  try {
    // The closure owns the emitter because run_loop only borrows it and the detached thread
    // outlives this call.
    std::thread([emit = std::move(emit)] {
      // Linux limits a thread name to 15 characters; this one has 13.
      pthread_setname_np(pthread_self(), "veille-logind");
      if (auto r = run_loop(emit); !r) log::warn("[veille] écoute de logind impossible : {}", r.error());
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace kal::core::system_sleep::linux
