/*
 * Puts one holder object on the session bus and makes the reservation calls around it.
 * Connection::open joins a private bus connection to a service thread. export_holder registers the
 * object from that thread, so desktop requests reach on_method_call and on_get_property there. The
 * name and release requests instead block the calling thread and turn each reply into a Result.
 * The callbacks share nothing mutable: each registration carries its own Exported copy, and the
 * list of registration ids is touched only by functions handed to the service thread.
 */
#include "platform/dbus/reserve_device.hpp"

#include <gio/gio.h>

#include <fmt/core.h>

#include "platform/dbus/context_thread.hpp"
#include "platform/dbus/session_bus.hpp"

namespace kal::platform::dbus::reserve_device {
namespace {

// What GDBus dispatches by, not what callers see: Introspect is answered with the fuller text of
// introspection_of. Two interfaces here mean two registrations at the same path.
constexpr const char* registered_xml =
    "<node>"
    "<interface name='org.freedesktop.ReserveDevice1'>"
    "<method name='RequestRelease'>"
    "<arg name='_priority' type='i' direction='in'/><arg type='b' direction='out'/>"
    "</method>"
    "<property name='ApplicationDeviceName' type='s' access='read'/>"
    "<property name='ApplicationName' type='s' access='read'/>"
    "<property name='Priority' type='i' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.DBus.Introspectable'>"
    "<method name='Introspect'><arg name='xml_data' type='s' direction='out'/></method>"
    "</interface>"
    "</node>";

// What Introspect answers: the standard interfaces, then ours with its comment.
std::string introspection_of(const Holder& holder) {
  // Each line gets a leading space and a newline, so the lines "a" and "b" become " a\n b\n"; with
  // no lines the XML comment holds just its own line break.
  std::string comment;
  for (const auto& line : holder.comment) comment += " " + line + "\n";
  // fmt reads single braces as placeholders, so the D-Bus type a{sv} is written with doubled
  // braces. The two real placeholders take the interface name and the comment text.
  return fmt::format(
      "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
      "<node>\n"
      "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
      "    <method name=\"Ping\"/>\n"
      "    <method name=\"GetMachineId\">\n"
      "      <arg type=\"s\" name=\"machine_uuid\" direction=\"out\"/>\n"
      "    </method>\n"
      "  </interface>\n"
      "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
      "    <method name=\"Introspect\">\n"
      "      <arg type=\"s\" name=\"xml_data\" direction=\"out\"/>\n"
      "    </method>\n"
      "  </interface>\n"
      "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
      "    <method name=\"Get\">\n"
      "      <arg type=\"s\" name=\"interface_name\" direction=\"in\"/>\n"
      "      <arg type=\"s\" name=\"property_name\" direction=\"in\"/>\n"
      "      <arg type=\"v\" name=\"value\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <method name=\"Set\">\n"
      "      <arg type=\"s\" name=\"interface_name\" direction=\"in\"/>\n"
      "      <arg type=\"s\" name=\"property_name\" direction=\"in\"/>\n"
      "      <arg type=\"v\" name=\"value\" direction=\"in\"/>\n"
      "    </method>\n"
      "    <method name=\"GetAll\">\n"
      "      <arg type=\"s\" name=\"interface_name\" direction=\"in\"/>\n"
      "      <arg type=\"a{{sv}}\" name=\"properties\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <signal name=\"PropertiesChanged\">\n"
      "      <arg type=\"s\" name=\"interface_name\"/>\n"
      "      <arg type=\"a{{sv}}\" name=\"changed_properties\"/>\n"
      "      <arg type=\"as\" name=\"invalidated_properties\"/>\n"
      "    </signal>\n"
      "  </interface>\n"
      "  <interface name=\"{}\">\n"
      "<!--\n{}-->\n"
      "    <method name=\"RequestRelease\">\n"
      "      <arg type=\"i\" name=\"_priority\" direction=\"in\"/>\n"
      "      <arg type=\"b\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <property name=\"ApplicationDeviceName\" type=\"s\" access=\"read\"/>\n"
      "    <property name=\"ApplicationName\" type=\"s\" access=\"read\"/>\n"
      "    <property name=\"Priority\" type=\"i\" access=\"read\"/>\n"
      "  </interface>\n"
      "</node>\n",
      interface_name, comment);
}

// Owned by GDBus through each registration; read-only on the service thread.
struct Exported {
  Holder holder;
  // Built once before registration, so answering Introspect only copies it into the reply.
  std::string introspection;
};

// GDBus calls this once a registration has been withdrawn. Each registration has its own Exported,
// so freeing one leaves the other interface's data intact.
void free_exported(gpointer data) { delete static_cast<Exported*>(data); }

// Each path answers the invocation exactly once, and the answering call also consumes it, so it
// must not be used afterwards.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  const auto& exported = *static_cast<const Exported*>(data);
  if (g_strcmp0(interface, interface_name) == 0 && g_strcmp0(method, "RequestRelease") == 0) {
    // The priority argument is ignored. The bool is promoted to int when passed through the
    // variadic call, which is what the "b" format reads.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", exported.holder.release_answer));
    return;
  }
  // The interface needs no check, because Introspectable is the only registered interface with a
  // method of this name.
  if (g_strcmp0(method, "Introspect") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", exported.introspection.c_str()));
    return;
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                        method);
}

// The returned variant is handed over to GDBus. Null is allowed only together with a set error,
// which then becomes the reply to the caller.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                          GError** error, gpointer data) {
  const auto& holder = static_cast<const Exported*>(data)->holder;
  const std::string_view name = property;
  if (name == "Priority") return g_variant_new_int32(holder.priority);
  // g_variant_new_string requires UTF-8, so the names are repaired here, at the point of use, and
  // Holder may carry them as they came.
  if (name == "ApplicationName") return g_variant_new_string(valid_utf8(holder.application_name).c_str());
  if (name == "ApplicationDeviceName")
    return g_variant_new_string(valid_utf8(holder.application_device_name).c_str());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// The empty third slot is the property setter: every property is declared read-only, so GDBus
// refuses writes before a setter would be needed.
const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};

// Copies the message before freeing the error and leaves the pointer null, as GLib requires before
// the same variable is passed to another call.
std::string take_error(GError*& error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

// The connection is used from two threads: blocking calls go out from the caller's thread while
// incoming requests are served on the service thread.
struct Connection::Impl {
  std::unique_ptr<ContextThread> thread;
  GDBusConnection* bus = nullptr;
  std::vector<guint> registrations;

  // On success the caller owns the reply and must unref it. A floating `parameters` is consumed by
  // the call. A reply of another type than `reply_type` counts as an error, so callers can unpack
  // with the matching format without checking it. The timeout of -1 selects GDBus's default.
  Result<GVariant*> call(const char* destination, const char* path, const char* interface, const char* method,
                         GVariant* parameters, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                  &error);
    if (!reply) return fail(take_error(error));
    return reply;
  }

  // For the bus daemon's own methods that answer with a single code. A refusal is not an error
  // here: when another process keeps the name, RequestName succeeds with the value 3, and the
  // caller has to look at it.
  Result<std::uint32_t> call_daemon(const char* method, GVariant* parameters) {
    auto reply =
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters, "(u)");
    if (!reply) return fail(reply.error());
    guint32 code = 0;
    g_variant_get(*reply, "(u)", &code);
    g_variant_unref(*reply);
    return code;
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The bus comes first, so a failure there returns before any thread exists. The plain new is
// needed because the constructor is private and out of make_unique's reach.
Result<std::unique_ptr<Connection>> Connection::open() {
  std::string why;
  GDBusConnection* bus = open_session_bus(&why);
  if (!bus) return fail(why);
  auto impl = std::make_unique<Impl>();
  impl->bus = bus;
  impl->thread = std::make_unique<ContextThread>("kal-reserve");
  return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

Connection::~Connection() {
  Impl& impl = *impl_;
  // Unregistering on the thread that dispatches requests means no callback can be halfway through
  // while its object is withdrawn. This has to happen while the thread still runs.
  impl.thread->call([&impl] {
    for (guint id : impl.registrations) g_dbus_connection_unregister_object(impl.bus, id);
    impl.registrations.clear();
  });
  // Closing comes before dropping the reference, so the connection ends here even if GDBus still
  // holds a reference of its own.
  g_dbus_connection_close_sync(impl.bus, nullptr, nullptr);
  g_object_unref(impl.bus);
  impl.thread.reset();  // what GDBus still posted to the context runs first
}

// Registers each interface of registered_xml at `path`, so one successful call adds two ids. If
// the second registration fails, the first stays in the list and is withdrawn by the destructor.
Result<void> Connection::export_holder(const std::string& path, Holder holder) {
  Impl& impl = *impl_;
  const std::string introspection = introspection_of(holder);
  // Registered on the service thread: GDBus dispatches to the main context
  // that is the thread default at registration.
  return impl.thread->call([&]() -> Result<void> {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(registered_xml, &error);
    if (!node) return fail(take_error(error));
    for (GDBusInterfaceInfo** info = node->interfaces; *info != nullptr; ++info) {
      // An id of 0 means failure, with the reason in `error`; real ids are never 0. The Exported
      // passed here belongs to GDBus once the registration succeeds.
      const guint id = g_dbus_connection_register_object(impl.bus, path.c_str(), *info, &vtable,
                                                         new Exported{holder, introspection}, free_exported, &error);
      if (id == 0) {
        g_dbus_node_info_unref(node);
        return fail(take_error(error));
      }
      impl.registrations.push_back(id);
    }
    // The registrations hold their own references to the interface descriptions, so the parsed
    // node can go.
    g_dbus_node_info_unref(node);
    return {};
  });
}

Result<std::uint32_t> Connection::request_name(const std::string& name, std::uint32_t flags) {
  return impl_->call_daemon("RequestName", g_variant_new("(su)", name.c_str(), flags));
}

// The code tells what happened: 1 when the name was released, 2 when nobody owned it, 3 when
// another connection does.
Result<std::uint32_t> Connection::release_name(const std::string& name) {
  return impl_->call_daemon("ReleaseName", g_variant_new("(s)", name.c_str()));
}

// Keeps two outcomes apart: false means the owner answered and refused, while an error means no
// usable answer came, for example because the name has no owner or the call timed out.
Result<bool> Connection::request_release(const std::string& name, const std::string& path, std::int32_t priority) {
  auto reply = impl_->call(name.c_str(), path.c_str(), interface_name, "RequestRelease",
                           g_variant_new("(i)", priority), "(b)");
  if (!reply) return fail(reply.error());
  // "b" writes a gboolean, which is as wide as an int; a C++ bool would be too small for it.
  gboolean released = FALSE;
  g_variant_get(*reply, "(b)", &released);
  g_variant_unref(*reply);
  return released != FALSE;
}

}  // namespace kal::platform::dbus::reserve_device
