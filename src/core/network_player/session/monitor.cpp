/*
 * Follows one started playback by polling the renderer and turning what it reports into session
 * state and UI events. Each round sleeps, asks for position and transport state, then applies both
 * answers under the state lock while collecting events, which go out after the lock is released.
 * The generation passed in ties the loop to its start: once a stop, a selection or another start
 * raises the counter, the loop returns.
 */
#include "core/network_player/session/session.hpp"

#include <thread>

#include "platform/json/append.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player::session {
namespace {

std::atomic<std::int64_t> poll_period_ms{500};

// Counted in polls, not seconds: at the default 500 ms, 10 failed polls in a row mean at least 5
// s, and 20 stopped polls at least 10 s.
constexpr int lost_after = 10;
constexpr int not_started_after = 20;

enum class Seen { playing, paused, stopped, transitioning, unknown };

Seen classify(std::string_view state) {
  if (state == "PLAYING") return Seen::playing;
  if (state == "PAUSED_PLAYBACK" || state == "PAUSED_RECORDING") return Seen::paused;
  if (state == "STOPPED" || state == "NO_MEDIA_PRESENT") return Seen::stopped;
  if (state == "TRANSITIONING") return Seen::transitioning;
  return Seen::unknown;
}

// Paths and names may hold bytes that are not UTF-8, so they are converted lossily before being
// quoted.
std::string json_string(std::string_view text) {
  std::string out;
  if (!platform::json::append_string(out, platform::text::to_utf8_lossy(text))) return "\"\"";
  return out;
}

}  // namespace

void set_poll_period(std::chrono::milliseconds period) { poll_period_ms.store(period.count()); }

void poll(helper::event::Emitter emit, Controller controller, std::uint64_t generation) {
  int failures = 0;
  int not_started = 0;
  const std::string& name = controller.renderer().name;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_period_ms.load()));
    if (GENERATION.load() != generation) return;
    // Runs beside the transport-state request to shorten the round. The lambda borrows controller,
    // so its result is collected before the round can end.
    auto position_task = platform::runtime::run_blocking([&controller] { return controller.position(); });
    const auto transport_state = controller.transport_state();
    // Starts as an error, so a task that throws counts as a failed poll.
    std::expected<Position, control::CallError> position = std::unexpected(control::CallError{});
    try {
      position = position_task.get();
    } catch (...) {
    }
    if (!transport_state || !position) {
      // Equality, not >=, reports a loss once per outage; polling continues, and a successful poll
      // resets the count.
      if (++failures == lost_after) {
        log::warn("📡 {} ne répond plus", name);
        helper::event::send_event(emit, "network-player-lost", json_string(name));
      }
      continue;
    }
    failures = 0;
    // The generation may have moved during the requests, and these answers would then describe an
    // older playback.
    if (GENERATION.load() != generation) return;

    std::vector<std::pair<std::string, std::string>> events;
    {
      auto s = state();
      // The renderer moved on to the announced track by itself; this runs before the switch so the
      // state below is judged against the new current track.
      if (s->next && !position->track_uri.empty() && uri_matches(position->track_uri, s->next->second)) {
        Track advanced = std::move(*s->next);
        s->next.reset();
        events.emplace_back("track-advanced", json_string(advanced.first));
        s->current = std::move(advanced);
        s->wanted_next.reset();
        s->ended = false;
        s->duration = 0;
      }
      if (position->rel_time) s->position = *position->rel_time;
      if (position->duration && *position->duration > 0) s->duration = *position->duration;
      switch (classify(*transport_state)) {
        case Seen::playing:
          if (!s->started) {
            s->started = true;
            events.emplace_back("playback-preparing", "false");
          }
          s->paused = false;
          break;
        case Seen::paused:
          s->paused = true;
          break;
        case Seen::stopped:
          if (s->started) {
            // A requested stop, or an end already reported, stays silent.
            if (!s->stopping && !s->ended) {
              s->ended = true;
              events.emplace_back("playback-ended", json_string(s->current ? s->current->first : ""));
            }
          } else if (!s->stopping && ++not_started == not_started_after) {
            events.emplace_back("playback-preparing", "false");
            events.emplace_back("network-player-error", json_string(name + " n'a pas démarré la lecture"));
          }
          break;
        case Seen::transitioning:
        case Seen::unknown:
          break;
      }
    }
    for (auto& [event, payload] : events) {
      log::debug("📡 {} {}", event, payload);
      helper::event::send_event(emit, event, std::move(payload));
    }
  }
}

}  // namespace kal::core::network_player::session
