#pragma once
// Where a backend part sends its named events: the window shell's emit in the
// program, a recording sink in tests. Called from blocking and audio threads
// (never from a device callback); must be safe to call from any thread.
#include <functional>
#include <string>
#include <string_view>

namespace kal::helper::event {

using Emitter = std::function<void(std::string_view name, std::string payload_json)>;

// Sends one event, ignoring a missing or throwing emitter.
void send_event(const Emitter& emit, std::string_view name, std::string payload);

}  // namespace kal::helper::event
