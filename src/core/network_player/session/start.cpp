/*
 * Starts a track on the renderer and announces the one to follow it. A start takes a new
 * generation, prepares the file, records it in the state, sends the URI and Play, then hands over
 * to the monitor. Announcements carry their own sequence number, so changing the next track does
 * not disturb the running playback. After a long wait the number is compared again, and superseded
 * work returns success without going further.
 */
#include "core/network_player/session/internal.hpp"

#include "core/audio_player/preload.hpp"
#include "core/network_player/sonos.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::core::network_player::session {
namespace {

bool gapless_enabled() { return audio_player::preload::GAPLESS_ENABLED.load(); }

bool same_track(const std::string& a, const std::string& b) {
  return a == b || audio_player::preload::same_path(a, b);
}

}  // namespace

Controller transport_for(const Controller& selected) {
  // Asked again at each start, because players can join or leave a group between two tracks.
  if (auto coordinator = sonos::coordinator(selected.renderer())) return Controller(std::move(*coordinator));
  return selected;
}

Result<void> send_uri(const Controller& transport, const std::string& uri, const std::string& metadata) {
  auto sent = transport.set_uri(uri, metadata);
  if (sent) return {};
  log::debug("📡 Nouvelle adresse refusée, arrêt puis nouvel essai : {}", sent.error().text);
  (void)transport.stop();
  sent = transport.set_uri(uri, metadata);
  if (!sent) return fail(sent.error().text);
  return {};
}

Result<void> play(const helper::event::Emitter& emit, const std::string& path) {
  auto started = start(emit, path);
  // Closes the preparing state that start() may have opened, whichever step failed.
  if (!started) helper::event::send_event(emit, "playback-preparing", "false");
  return started;
}

Result<void> start(const helper::event::Emitter& emit, const std::string& path) {
  auto selected = controller();
  if (!selected) return fail(selected.error());
  const Controller transport = transport_for(*selected);
  state()->transport = transport;
  // fetch_add returns the old value, so with the counter at 4 this start is 5, and monitors of
  // generation 4 or older end.
  const std::uint64_t generation = GENERATION.fetch_add(1) + 1;
  helper::event::send_event(emit, "playback-preparing", "true");

  auto prepared = prepare(path, transport);
  if (!prepared) return fail(prepared.error());
  // Analysis can take long; if another start or a stop came meanwhile, the state now belongs to
  // it.
  if (GENERATION.load() != generation) return {};
  {
    auto s = state();
    s->current = Track{prepared->path, prepared->uri};
    s->next.reset();
    s->position = 0;
    s->duration = prepared->meta.duration.value_or(0);
    // Clearing stopping matters after stop(): left set, it would silence the monitor's end and
    // not-started reports.
    s->paused = s->stopping = s->started = s->ended = false;
  }
  if (auto sent = send_uri(transport, prepared->uri, prepared->didl); !sent) return sent;
  // Keeps a stop made while the URI was being sent from being followed by Play.
  if (GENERATION.load() != generation) return {};
  if (auto played = transport.play(); !played) return fail(played.error().text);
  log::info("📡 Lecture sur {} : {}", transport.renderer().name, path);

  const std::optional<std::string> wanted = state()->wanted_next;
  // Picks up a track wished for before this one was playing. Failure is ignored, as the current
  // track plays without it.
  if (wanted && gapless_enabled()) (void)prepare_next(*wanted, transport, NEXT_SEQ.load());
  // Captured by value, because the monitor outlives this call.
  platform::runtime::spawn_blocking([emit, transport, generation] { poll(emit, transport, generation); });
  return {};
}

void set_next(std::optional<std::string> path) {
  // Taken first, so a preparation still running for an earlier wish sees a newer number and gives
  // up.
  const std::uint64_t seq = NEXT_SEQ.fetch_add(1) + 1;
  state()->wanted_next = path;
  auto controller = transport();
  if (!controller) return;
  // Nothing is playing yet; start() will read wanted_next itself.
  if (!state()->current) return;
  if (path && gapless_enabled()) {
    if (auto announced = prepare_next(*path, *controller, seq); !announced)
      log::debug("📡 Suite non préparée sur le lecteur : {}", announced.error());
    return;
  }
  std::optional<Track> withdrawn;
  {
    auto s = state();
    // Taken out under the lock, so the clearing request is sent only if a track had been
    // announced.
    withdrawn = std::move(s->next);
    s->next.reset();
  }
  if (!withdrawn) return;
  if (auto cleared = controller->set_next_uri("", ""); !cleared)
    log::debug("📡 Suite non effacée sur le lecteur : {}", cleared.error().text);
}

Result<void> prepare_next(const std::string& path, const Controller& transport, std::uint64_t seq) {
  {
    auto s = state();
    // Already announced: neither the analysis nor the request is repeated.
    if (s->next && same_track(s->next->first, path)) return {};
  }
  auto prepared = prepare(path, transport);
  if (!prepared) return fail(prepared.error());
  // If announcement 7 is still preparing when 8 arrives, 7 stops here and leaves the renderer to
  // 8.
  if (NEXT_SEQ.load() != seq) return {};
  if (auto sent = transport.set_next_uri(prepared->uri, prepared->didl); !sent) return fail(sent.error().text);
  state()->next = Track{prepared->path, prepared->uri};
  return {};
}

}  // namespace kal::core::network_player::session
