/*
 * Finds a message bus and opens connections that belong to the caller alone. open_session_bus
 * first checks that a bus exists, then shares open_private_bus with the system bus. Failures give
 * null and a reason text.
 */
#include "platform/dbus/session_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace kal::platform::dbus {

bool session_bus_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A variable that is set but empty counts as unset. The address itself is not tried here.
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  // With XDG_RUNTIME_DIR=/run/user/1000 this looks for a socket at /run/user/1000/bus.
  std::string socket = std::string(runtime) + "/bus";
  struct stat st{};
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

GDBusConnection* open_session_bus(std::string* why) {
  // GIO would autolaunch a bus (dbus-launch) when it finds none.
  if (!session_bus_reachable()) {
    if (why) *why = "no session bus address (DBUS_SESSION_BUS_ADDRESS unset, no $XDG_RUNTIME_DIR/bus)";
    return nullptr;
  }
  return open_private_bus(G_BUS_TYPE_SESSION, why);
}

GDBusConnection* open_private_bus(GBusType type, std::string* why) {
  GError* error = nullptr;
  auto keep = [&] {
    if (why) *why = error ? error->message : "unknown error";
    g_clear_error(&error);
  };
  gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, &error);
  if (!address) {
    keep();
    return nullptr;
  }
  // g_bus_get_sync would return the connection shared by the whole process, which callers could
  // not close on their own. The message-bus flag makes GDBus send the Hello that the daemon
  // expects before other calls.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) keep();
  g_clear_error(&error);
  return connection;
}

std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

}  // namespace kal::platform::dbus
