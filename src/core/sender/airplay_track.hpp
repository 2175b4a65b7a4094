#pragma once
// The AirPlay sender's side that the outputs meet: the one running engine
// (`ENGINE`), the track it plays and the output's attach and detach. Lock
// order: ENGINE, then the engine's `current`, then its `last_active`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "core/audio_output/playback_records.hpp"
#include "core/sender/sender.hpp"
#include "platform/result.hpp"

namespace kal::core::sender {

// What the sender pulls from: 352 interleaved stereo frames of f32 at
// 44100 Hz per call (the output wraps its render closure; tests give their
// own signal), and the playback's records. The render function is dropped
// before the records.
struct AirplaySource {
  std::move_only_function<void(std::span<float>)> render;
  audio_output::PlaybackAtomics atomics;
  audio_output::DecodeSharedState state;
};
using Track = AirplaySource;

// The engine's time: the monotonic clock and sleeping, replaced in tests.
struct EngineClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  static std::shared_ptr<const EngineClock> system();
};

// State shared by attach, the detach, shutdown and the engine thread.
struct EngineShared {
  std::shared_ptr<const EngineClock> clock;
  std::mutex current_mutex;
  std::uint64_t current_id = 0;
  std::optional<Track> current;
  std::mutex last_active_mutex;
  EngineClock::TimePoint last_active{};
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> flush_requested{false};
};

struct Engine {
  std::string device_id;
  std::shared_ptr<EngineShared> shared;
  std::thread thread;  // "kalvestra-airplay"
};

struct EngineSlot {
  std::mutex mutex;
  std::optional<Engine> engine;
};
// The engine of the open session, kept after its thread ended until the
// next attach or output change.
EngineSlot& ENGINE();
// Session ids: each attach takes one.
extern std::atomic<std::uint64_t> NEXT_ID;

// Raises the stop flag, joins the thread, drops the engine. Blocking.
void shutdown(Engine engine);
// Takes the running engine out of ENGINE and shuts it down. Blocking.
void drop_running_engine();

// Hands `source` to the sender for `receiver`; answers the session id.
// Without an installed sender it fails with "envoi AirPlay indisponible".
Result<std::uint64_t> attach(const Receiver& receiver, AirplaySource source);
// The output's end: when the engine's current track still carries `id`, it
// is taken out (a flush requested when the playback was stopped) and the
// idle time starts. Another id changes nothing.
void detach(std::uint64_t id);

// The sender's attach step (installed at start, tests); none restores the
// stand-in.
using AttachFn = std::function<Result<std::uint64_t>(const Receiver&, AirplaySource)>;
void set_attach(AttachFn attach);

}  // namespace kal::core::sender
