#pragma once
// How a command family reaches the page's events from the application
// handle: the shell's emit, unless a test put a recording factory in the
// family's slot. Any thread.
#include <functional>
#include <mutex>

#include "helper/event/emitter.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::handler {

using EmitterFactory = std::function<helper::event::Emitter(platform::shell::App&)>;

class EmitterSlot {
 public:
  // An empty factory puts the shell's emit back.
  void set(EmitterFactory factory);
  helper::event::Emitter emitter(platform::shell::App& app) const;

 private:
  mutable std::mutex mutex_;
  EmitterFactory factory_;
};

}  // namespace kal::commands::handler
