/*
 * Hands out emitters, from the stored factory if there is one and otherwise bound directly to the
 * shell, with a mutex guarding the factory against a concurrent set().
 */
#include "commands/handler/emitter_slot.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "platform/shell/shell.hpp"

namespace kal::commands::handler {

void EmitterSlot::set(EmitterFactory factory) {
  std::lock_guard lock(mutex_);
  factory_ = std::move(factory);
}

helper::event::Emitter EmitterSlot::emitter(platform::shell::App& app) const {
  {
    std::lock_guard lock(mutex_);
    // The factory runs with the mutex held, so it must not call back into this slot.
    if (factory_) return factory_(app);
  }
  // The emitter keeps a reference to app, which must outlive every copy of it.
  return [&app](std::string_view name, std::string payload) { app.emit(name, payload); };
}

}  // namespace kal::commands::handler
