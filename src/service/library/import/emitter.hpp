#pragma once
// Where the import sends its named events: the window shell's emit in the
// program, a recording sink in tests. Called from blocking threads; must be
// safe to call from any thread. A throwing emitter is ignored.
#include <functional>
#include <string>
#include <string_view>

namespace kal::service::library::import {

using Emitter = std::function<void(std::string_view name, std::string payload_json)>;

// Sends one event, ignoring a missing or throwing emitter.
void send_event(const Emitter& emit, std::string_view name, std::string payload);

}  // namespace kal::service::library::import
