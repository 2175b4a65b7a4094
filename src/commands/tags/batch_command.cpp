#include "commands/tags/batch_command.hpp"

#include <mutex>
#include <utility>

#include "platform/log/log.hpp"
#include "platform/shell/shell.hpp"

namespace kal::commands::tags {

namespace {

std::mutex factory_mutex;
BatchEmitterFactory factory;

}  // namespace

void set_batch_emitter_factory(BatchEmitterFactory f) {
  std::lock_guard lock(factory_mutex);
  factory = std::move(f);
}

helper::event::Emitter batch_emitter(platform::shell::App& app) {
  {
    std::lock_guard lock(factory_mutex);
    if (factory) return factory(app);
  }
  return [&app](std::string_view name, std::string payload) { app.emit(name, payload); };
}

bool cancel_batch(state::AppState& state, const std::string& job_id) {
  if (!state.batch_registry || !state.batch_registry->cancel(job_id)) return false;
  log::info("🛑 Annulation demandée pour le lot {}", job_id);
  return true;
}

}  // namespace kal::commands::tags
