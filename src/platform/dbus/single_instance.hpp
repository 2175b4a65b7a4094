#pragma once
// The single-instance claim: one process per session bus owns
// "<id>.SingleInstance". Blocking; runs before anything else at start.
#include <string>

namespace kal::platform::dbus {

enum class Claim {
  First,   // this process owns the name
  Second,  // another process owns it
  NoBus,   // no session bus reachable: run as the first instance, unguarded
};

// "<sandbox id or com.zembraloque.kalvestra>.SingleInstance".
std::string single_instance_name();

// Object path of the forwarding interface: "/" + name with "." → "/" and "-" → "_".
std::string single_instance_path(const std::string& name);

// Asks the session bus for the name (no queueing). The connection is kept open
// for the life of the process when the name is ours. Never autolaunches a bus.
Claim claim_single_instance(const std::string& name);

}  // namespace kal::platform::dbus
