#include "platform/dbus/single_instance.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace kal::platform::dbus {
namespace {

constexpr guint32 request_do_not_queue = 4;
constexpr guint32 reply_primary_owner = 1;
constexpr guint32 reply_already_owner = 4;

GDBusConnection* owner_connection = nullptr;  // held while the process runs

// GIO would autolaunch a bus (dbus-launch) when it finds none; we never want
// that, so only an address in the environment or the runtime socket counts.
bool session_bus_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::string socket = std::string(runtime) + "/bus";
  struct stat st{};
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string single_instance_name() {
  const char* flatpak = std::getenv("FLATPAK_ID");
  std::string id = (flatpak && *flatpak) ? flatpak : "com.zembraloque.kalvestra";
  return id + ".SingleInstance";
}

std::string single_instance_path(const std::string& name) {
  std::string path = "/";
  for (char c : name) path += (c == '.') ? '/' : (c == '-') ? '_' : c;
  return path;
}

Claim claim_single_instance(const std::string& name) {
  if (!session_bus_reachable()) return Claim::NoBus;
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return Claim::NoBus;
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) {
    g_clear_error(&error);
    return Claim::NoBus;
  }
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
    owner_connection = connection;
    return Claim::First;
  }
  g_object_unref(connection);
  return Claim::Second;
}

}  // namespace kal::platform::dbus
