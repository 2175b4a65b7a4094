/*
 * Keeps the process-wide slot that turns an application handle into the batches' event emitter,
 * and passes stop requests on to the batch registry.
 */
#include "commands/tags/batch_command.hpp"

#include <utility>

#include "commands/handler/emitter_slot.hpp"
#include "platform/log/log.hpp"

namespace kal::commands::tags {

namespace {

handler::EmitterSlot emitters;

}  // namespace

void set_batch_emitter_factory(BatchEmitterFactory f) {
  emitters.set(std::move(f));
}

helper::event::Emitter batch_emitter(platform::shell::App& app) {
  return emitters.emitter(app);
}

bool cancel_batch(state::AppState& state, const std::string& job_id) {
  // A state without a registry answers false just as an unknown id does, and neither case is
  // logged.
  if (!state.batch_registry || !state.batch_registry->cancel(job_id)) return false;
  log::info("🛑 Annulation demandée pour le lot {}", job_id);
  return true;
}

}  // namespace kal::commands::tags
