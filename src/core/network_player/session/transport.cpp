/*
 * Sends the user's commands to the renderer and starts radio streams. Playback commands go to the
 * transport controller, volume to the selected player itself. Controllers and flags are copied out
 * of the state first, and results are written back after the renderer accepts, so the lock is not
 * held during a request.
 */
#include "core/network_player/session/internal.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player::session {

Result<void> stop() {
  {
    auto s = state();
    // Set before the request, so a monitor round already under way does not report the coming
    // STOPPED as a natural end.
    s->stopping = true;
    s->current.reset();
    s->next.reset();
  }
  // Ends the monitor and makes a start that is still preparing give up, even if the Stop below
  // fails.
  GENERATION.fetch_add(1);
  auto controller = transport();
  if (!controller) return fail(controller.error());
  if (auto stopped = controller->stop(); !stopped) return fail(stopped.error().text);
  return {};
}

Result<void> toggle_pause() {
  auto controller = transport();
  if (!controller) return fail(controller.error());
  const bool paused = state()->paused;
  auto sent = paused ? controller->play() : controller->pause();
  if (!sent) return fail(sent.error().text);
  // Written after success; the monitor later overwrites it with what the renderer reports.
  state()->paused = !paused;
  return {};
}

Result<void> seek(double seconds) {
  auto controller = transport();
  if (!controller) return fail(controller.error());
  if (auto sought = controller->seek(seconds); !sought) return fail(sought.error().text);
  // Lets progress() show the target at once instead of the old position until the next poll.
  state()->position = seconds;
  return {};
}

std::optional<std::uint32_t> volume() {
  // In a group this is the chosen player's own volume, not the coordinator's.
  auto selected = controller();
  if (!selected) return std::nullopt;
  return selected->volume();
}

Result<void> set_volume(std::uint8_t percent) {
  auto selected = controller();
  if (!selected) return fail(selected.error());
  if (auto set = selected->set_volume(percent); !set) return fail(set.error().text);
  return {};
}

std::pair<double, double> progress() {
  const auto s = state();
  return {s->position, s->duration};
}

Result<void> play_stream(const helper::event::Emitter& emit, const RadioStream& stream) {
  auto selected = controller();
  if (!selected) return fail(selected.error());
  const Controller transport = transport_for(*selected);
  state()->transport = transport;
  const std::uint64_t generation = GENERATION.fetch_add(1) + 1;
  helper::event::send_event(emit, "playback-preparing", "true");
  const auto [uri, mime] = stream_address(transport.renderer(), stream);
  const std::string metadata = didl::broadcast(stream.title, uri, mime, stream.logo);
  {
    auto s = state();
    // A station has no file, so the fixed radio path stands in for it in events such as
    // playback-ended.
    s->current = Track{radio_path, uri};
    s->next.reset();
    // Unlike a track start, radio drops the wished next track, so it is not announced after the
    // stream.
    s->wanted_next.reset();
    s->position = s->duration = 0;
    s->paused = s->stopping = s->started = s->ended = false;
  }
  if (auto sent = send_uri(transport, uri, metadata); !sent) return sent;
  if (auto played = transport.play(); !played) return fail(played.error().text);
  log::info("📡 Radio sur {} : {}", transport.renderer().name, stream.title);
  platform::runtime::spawn_blocking([emit, transport, generation] { poll(emit, transport, generation); });
  return {};
}

}  // namespace kal::core::network_player::session
