/*
 * Lets the first process own a bus name and receive the command lines of later ones. At start
 * claim_single_instance decides the role: the first process goes on to serve_single_instance, a
 * second one to forward_to_first. The owning connection and the served object's id are
 * process-wide state without a lock, set by claiming and serving and cleared by
 * release_single_instance. All of them must be given the same name, since the object path is
 * derived from it.
 */
#include "platform/dbus/single_instance.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/dbus/session_bus.hpp"

namespace kal::platform::dbus {
namespace {

// The two values of 4 are unrelated: this one is a flag sent with RequestName, the one below is a
// code in its reply.
constexpr guint32 request_do_not_queue = 4;
constexpr guint32 reply_primary_owner = 1;
constexpr guint32 reply_already_owner = 4;

GDBusConnection* owner_connection = nullptr;  // held while the process runs
// 0 means that nothing is served; GDBus never gives out 0 as a valid id.
guint served_object = 0;

constexpr const char* interface_name = "org.SingleInstance.DBus";
constexpr const char* introspection =
    "<node><interface name='org.SingleInstance.DBus'><method name='ExecuteCallback'>"
    "<arg type='as' name='args' direction='in'/><arg type='s' name='cwd' direction='in'/>"
    "</method></interface></node>";

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "ExecuteCallback") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
    return;
  }
  std::vector<std::string> args;
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  // The iterator must be freed, while "&s" only borrows text from `parameters`.
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  const gchar* arg = nullptr;
  while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
  g_variant_iter_free(iter);
  // Arguments and directory are copied before the reply, because answering consumes the invocation
  // that keeps `parameters` alive.
  std::string dir = cwd ? cwd : "";
  // Answering first keeps the second process from waiting for the handler, which may be slow. A
  // null value is an empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  auto* handler = static_cast<ForwardHandler*>(data);
  if (*handler) (*handler)(std::move(args), std::move(dir));
}

void free_handler(gpointer data) { delete static_cast<ForwardHandler*>(data); }

}  // namespace

// Inside Flatpak the sandbox's own id is used, so FLATPAK_ID=org.example.App gives
// "org.example.App.SingleInstance". An empty variable counts as unset.
std::string single_instance_name() {
  const char* flatpak = std::getenv("FLATPAK_ID");
  std::string id = (flatpak && *flatpak) ? flatpak : "com.zembraloque.kalvestra";
  return id + ".SingleInstance";
}

// Object path elements may hold only letters, digits and underscores, so
// "org.my-app.SingleInstance" becomes "/org/my_app/SingleInstance".
std::string single_instance_path(const std::string& name) {
  std::string path = "/";
  for (char c : name) path += (c == '.') ? '/' : (c == '-') ? '_' : c;
  return path;
}

// A bus that fails to answer RequestName within 5 s is treated like a missing one, so the program
// still starts. Without the no-queue flag, a second process would be put in line and could inherit
// the name later.
Claim claim_single_instance(const std::string& name) {
  GDBusConnection* connection = open_session_bus();
  if (!connection) return Claim::NoBus;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), request_do_not_queue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    g_object_unref(connection);
    return Claim::NoBus;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  if (result == reply_primary_owner || result == reply_already_owner) {
    // The reference moves to the global; dropping it would end the connection, and the daemon
    // would then free the name.
    owner_connection = connection;
    return Claim::First;
  }
  g_object_unref(connection);
  return Claim::Second;
}

// Works only after a claim returned First, and only once until the name is released; a repeated
// call returns false and keeps the first handler.
bool serve_single_instance(const std::string& name, ForwardHandler handler) {
  if (!owner_connection || served_object != 0) return false;
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
  if (!node) {
    g_clear_error(&error);
    return false;
  }
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  // The handler moves to the heap because it must outlive this call; free_handler deletes it after
  // the object is unregistered.
  served_object = g_dbus_connection_register_object(
      owner_connection, single_instance_path(name).c_str(), g_dbus_node_info_lookup_interface(node, interface_name),
      &vtable, new ForwardHandler(std::move(handler)), free_handler, &error);
  g_dbus_node_info_unref(node);
  g_clear_error(&error);
  return served_object != 0;
}

void forward_to_first(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                      int timeout_ms) {
  GDBusConnection* connection = open_session_bus();
  if (!connection) return;
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& a : args) g_variant_builder_add(&list, "s", valid_utf8(a).c_str());
  GError* error = nullptr;
  // Passing `list` to g_variant_new also ends the builder, so it needs no clearing. The
  // no-auto-start flag keeps the daemon from launching a service for the name if the first
  // instance has just gone.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, name.c_str(), single_instance_path(name).c_str(), interface_name, "ExecuteCallback",
      g_variant_new("(ass)", &list, valid_utf8(cwd).c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      timeout_ms, nullptr, &error);
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

void release_single_instance(const std::string& name) {
  if (!owner_connection) return;
  // Emptying the global first makes a second call return at once.
  GDBusConnection* connection = std::exchange(owner_connection, nullptr);
  if (served_object != 0) {
    // The object goes before the name, so nothing new is accepted for a handler that is about to
    // be freed. Resetting the id allows serving again after a new claim.
    g_dbus_connection_unregister_object(connection, served_object);
    served_object = 0;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  // Even if ReleaseName failed, the daemon frees the name once this connection is closed.
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

}  // namespace kal::platform::dbus
