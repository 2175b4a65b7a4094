#pragma once
// The system bus, beside the session bus of session_bus.hpp.
#include <gio/gio.h>

#include <string>

namespace kal::platform::dbus {

// A private connection to the system bus (owned by the caller), or null:
// $DBUS_SYSTEM_BUS_ADDRESS when set, else the well-known socket. Blocking.
// Signal subscriptions made on it are served by the thread-default main
// context of the thread that makes them. When it fails and `error` is given,
// it gets why.
GDBusConnection* open_system_bus(std::string* error = nullptr);

}  // namespace kal::platform::dbus
