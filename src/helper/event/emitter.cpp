/*
 * Sends events without a result: a throw inside the emitter ends here, unreported.
 */
#include "helper/event/emitter.hpp"

namespace kal::helper::event {

void send_event(const Emitter& emit, std::string_view name, std::string payload) {
  if (!emit) return;
  try {
    emit(name, std::move(payload));
  } catch (...) {
  }
}

}  // namespace kal::helper::event
