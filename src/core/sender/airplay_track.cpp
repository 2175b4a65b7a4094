#include "core/sender/airplay_track.hpp"

#include <mutex>
#include <utility>

namespace kal::core::sender {

namespace {

struct Track {
  std::mutex mutex;
  std::uint64_t id = 0;
  std::optional<AirplaySource> source;
};

struct State {
  std::mutex mutex;
  AttachFn attach;
  std::uint64_t next_id = 1;
  Track track;
};

State& state() {
  static State* s = new State;  // lives until the process ends
  return *s;
}

}  // namespace

Result<std::uint64_t> attach(const Receiver& receiver, AirplaySource source) {
  AttachFn fn;
  {
    std::lock_guard lock(state().mutex);
    fn = state().attach;
  }
  if (!fn) return fail("envoi AirPlay indisponible");
  return fn(receiver, std::move(source));
}

void set_attach(AttachFn fn) {
  std::lock_guard lock(state().mutex);
  state().attach = std::move(fn);
}

std::uint64_t put_track(AirplaySource source) {
  auto& s = state();
  std::optional<AirplaySource> old;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(s.mutex);
    std::lock_guard track(s.track.mutex);
    id = s.next_id++;
    s.track.id = id;
    old = std::exchange(s.track.source, std::move(source));
  }
  return id;
}

std::optional<AirplaySource> take_track(std::uint64_t id) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::lock_guard track(s.track.mutex);
  if (!s.track.source || s.track.id != id) return std::nullopt;
  return std::exchange(s.track.source, std::nullopt);
}

std::optional<std::uint64_t> current_track() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::lock_guard track(s.track.mutex);
  if (!s.track.source) return std::nullopt;
  return s.track.id;
}

}  // namespace kal::core::sender
