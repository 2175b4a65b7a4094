/*
 * Keeps the one engine slot and the replaceable attach step, and ends tracks and engines. attach()
 * calls whatever set_attach() installed; the id it answers is what detach() later compares with
 * the engine's current track.
 */
#include "core/sender/airplay_track.hpp"

#include <utility>

namespace kal::core::sender {

std::atomic<std::uint64_t> NEXT_ID{1};

namespace {

struct Installed {
  std::mutex mutex;
  AttachFn attach;
};

Installed& installed() {
  static Installed* s = new Installed;  // lives until the process ends
  return *s;
}

}  // namespace

std::shared_ptr<const EngineClock> EngineClock::system() {
  static const auto clock = std::make_shared<const EngineClock>(
      EngineClock{[] { return std::chrono::steady_clock::now(); },
                  [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }});
  return clock;
}

EngineSlot& ENGINE() {
  static EngineSlot* slot = new EngineSlot;  // lives until the process ends
  return *slot;
}

void shutdown(Engine engine) {
  engine.shared->stop.store(true);
  if (engine.thread.joinable()) engine.thread.join();
}

// The join runs with ENGINE held, so the engine thread must not wait for that lock; a detach()
// waits meanwhile.
void drop_running_engine() {
  auto& slot = ENGINE();
  std::lock_guard lock(slot.mutex);
  if (auto engine = std::exchange(slot.engine, std::nullopt)) shutdown(std::move(*engine));
}

Result<std::uint64_t> attach(const Receiver& receiver, AirplaySource source) {
  // Copied under the lock and called after it, so a slow attach does not hold up set_attach().
  AttachFn fn;
  {
    std::lock_guard lock(installed().mutex);
    fn = installed().attach;
  }
  if (!fn) return fail("envoi AirPlay indisponible");
  return fn(receiver, std::move(source));
}

void set_attach(AttachFn fn) {
  std::lock_guard lock(installed().mutex);
  installed().attach = std::move(fn);
}

void detach(std::uint64_t id) {
  std::optional<Track> taken;
  auto& slot = ENGINE();
  {
    std::lock_guard lock(slot.mutex);
    if (!slot.engine) return;
    auto& shared = *slot.engine->shared;
    std::lock_guard current(shared.current_mutex);
    // current_id outlives the track, so both tests count: a second detach with the same id finds
    // no track, and one from an output already replaced finds a newer id.
    if (!shared.current || shared.current_id != id) return;
    taken = std::exchange(shared.current, std::nullopt);
    if (taken->atomics.stop_requested && taken->atomics.stop_requested->load()) shared.flush_requested.store(true);
    std::lock_guard active(shared.last_active_mutex);
    shared.last_active = shared.clock->now();
  }
  // the track is dropped here, after the locks
}

}  // namespace kal::core::sender
