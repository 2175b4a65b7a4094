#pragma once
// The session bus as every D-Bus user of the program reaches it.
#include <gio/gio.h>

#include <string>
#include <string_view>

namespace kal::platform::dbus {

// True when a session bus can be reached without autolaunching one: an
// address in the environment, or the runtime directory's "bus" socket.
bool session_bus_reachable();

// A private connection to the session bus (owned by the caller), or null.
// Never autolaunches a bus. Blocking. Signal subscriptions and objects
// registered on it are served by the thread-default main context of the
// thread that makes them. When it fails and `error` is given, it gets why.
GDBusConnection* open_session_bus(std::string* error = nullptr);

// A private connection to the bus of `type` at the address GIO finds for it
// (no reachability check of its own), or null with why in `error`.
GDBusConnection* open_private_bus(GBusType type, std::string* error = nullptr);

// `text` when it is UTF-8; otherwise each invalid sequence replaced (GVariant
// strings must be valid).
std::string valid_utf8(std::string_view text);

}  // namespace kal::platform::dbus
