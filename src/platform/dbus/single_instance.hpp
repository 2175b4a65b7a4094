#pragma once
// The single-instance claim: one process per session bus owns
// "<id>.SingleInstance". Blocking; runs before anything else at start.
#include <functional>
#include <string>
#include <vector>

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

// What the first instance does with each forwarded start: the second
// process's arguments (program path first) and its working directory.
using ForwardHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

// First instance: serves "org.SingleInstance.DBus" / "ExecuteCallback" at
// single_instance_path(name) on the connection that holds the name. Call it on
// the main thread: calls are dispatched to the global default main context,
// the one GTK's loop runs. Each call is answered at once, then `handler` runs
// there. False when this process does not hold the name.
bool serve_single_instance(const std::string& name, ForwardHandler handler);

// Second instance: calls ExecuteCallback on the name's owner with `args` and
// `cwd` (text that is not UTF-8 is repaired), waiting at most `timeout_ms`.
// Every failure is ignored: the words are lost then. Blocking.
void forward_to_first(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                      int timeout_ms = 5000);

// Gives the name back and closes its connection, so that a process started
// next (a restart) becomes the first instance. Blocking; idempotent.
void release_single_instance(const std::string& name);

}  // namespace kal::platform::dbus
