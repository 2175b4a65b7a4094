/*
 * Owns the process-wide session state, its mutex and the two counters that let blocking work
 * notice it is outdated. Accessors copy what they need, so callers make requests without the lock.
 */
#include "core/network_player/session/session.hpp"

namespace kal::core::network_player::session {
namespace {

std::mutex state_mutex;
SessionState session_state;

}  // namespace

std::atomic<std::uint64_t> GENERATION{0};
std::atomic<std::uint64_t> NEXT_SEQ{0};

// The mutex is not recursive: calling this while the same thread holds a Guard deadlocks.
Guard state() { return Guard{std::unique_lock(state_mutex), session_state}; }

bool is_active() { return state()->selected.has_value(); }

std::optional<Renderer> selected() {
  const auto s = state();
  if (!s->selected) return std::nullopt;
  return s->selected->renderer();
}

Result<Controller> controller() {
  const auto s = state();
  if (!s->selected) return fail(no_renderer);
  return *s->selected;
}

Result<Controller> transport() {
  const auto s = state();
  if (s->transport) return *s->transport;
  if (s->selected) return *s->selected;
  return fail(no_renderer);
}

void select(std::optional<Renderer> renderer) {
  std::optional<Controller> previous;
  {
    auto s = state();
    // The transport comes first, since in a Sonos group the coordinator plays rather than the
    // selected player.
    previous = s->transport ? std::move(s->transport) : std::move(s->selected);
    SessionState fresh;
    if (renderer) fresh.selected.emplace(std::move(*renderer));
    s.value = std::move(fresh);
  }
  GENERATION.fetch_add(1);
  if (previous) (void)previous->stop();
}

}  // namespace kal::core::network_player::session
