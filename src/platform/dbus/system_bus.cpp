/*
 * Opens the system bus through open_private_bus, without the session bus's reachability check.
 */
#include "platform/dbus/system_bus.hpp"

#include "platform/dbus/session_bus.hpp"

namespace kal::platform::dbus {

GDBusConnection* open_system_bus(std::string* why) {
  return open_private_bus(G_BUS_TYPE_SYSTEM, why);
}

}  // namespace kal::platform::dbus
