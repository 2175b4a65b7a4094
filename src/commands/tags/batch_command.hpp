#pragma once
// The stop of a running tag batch, and where the batches send their events.
#include <functional>
#include <string>

#include "helper/event/emitter.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::tags {

// How the tag batches reach the page's events from the application handle:
// the shell's emit by default. Tests put a recording sink here.
using BatchEmitterFactory = std::function<helper::event::Emitter(platform::shell::App&)>;
void set_batch_emitter_factory(BatchEmitterFactory factory);
helper::event::Emitter batch_emitter(platform::shell::App& app);

// Sets the batch's cancel flag, read between waves; false when no batch of
// that id runs. Synchronous, any thread.
bool cancel_batch(state::AppState& state, const std::string& job_id);

}  // namespace kal::commands::tags
