#pragma once
// The compact player window: its size, and the switch between compact and
// normal geometry. Synchronous commands: they answer at once.
#include <cstdint>
#include <optional>

#include "platform/result.hpp"

namespace kal::platform::shell {
class App;
class Window;
}  // namespace kal::platform::shell

namespace kal::commands::app {

// Both sizes: minimum size request and size width × height; otherwise the
// request is removed. Queued on the main thread; fails only when the event
// loop is gone.
Result<void> set_compact_window_size(platform::shell::Window& window, std::optional<std::int32_t> width,
                                     std::optional<std::int32_t> height);

// On: saves the normal geometry, keeps the state file's bytes aside, sets
// compact mode. Off: clears compact mode and schedules a geometry save.
void set_compact_mode(platform::shell::App& app, bool active);

}  // namespace kal::commands::app
