#pragma once
// One persistent stream on the shared system output for the whole process.
// Outputs attach their render closure to it and detach it again; the stream
// is reused while the device and configuration stay the same, released after
// a while without a source, and reopened by a watchdog when the platform
// invalidates it (on the system's default output once the device stays
// gone). Locks: ENGINE, then the slot; the data callback only try-locks the
// slot and plays silence when it is busy.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/audio_output/audio_output.hpp"
#include "core/audio_output/render/render_closure.hpp"
#include "helper/event/emitter.hpp"
#include "platform/audio/host.hpp"

namespace kal::core::audio_output::shared_engine {

// The watchdog tries `tries` times, `retry` apart, and accepts the default
// output from try `default_from`; an output left alone is released after
// `idle`. Tests shorten them.
struct Timings {
  std::chrono::milliseconds retry{500};
  int tries = 30;
  int default_from = 11;
  std::chrono::milliseconds idle{30'000};
};
void set_timings(const Timings& timings);
Timings timings();

// The host the shared output plays on: the library's default host, made
// again once a sound server's host lost its connection, and the server asked
// again now and then while the ALSA host stands in. Blocking when it asks
// the server (up to 2 s).
std::shared_ptr<platform::audio::Host> host();
// Replaces how the host is made (tests); none restores the default.
void set_host_factory(std::function<std::shared_ptr<platform::audio::Host>()> factory);

// shared_engine::APP: where "audio-output-lost" goes. Filled once by the
// window shell's setup hook; until then no event is sent.
void set_app(helper::event::Emitter emit);

// Attaches `render` under a new id, reusing the stream when the device name
// and configuration match and it is valid, else opening a new one on
// `device` of `host`. Answers the id.
std::expected<std::uint64_t, AudioOutputError> attach(std::shared_ptr<platform::audio::Host> host,
                                                      const platform::audio::OutputDevice& device,
                                                      const platform::audio::StreamConfig& config,
                                                      const std::string& name, RenderClosure render);
// Takes the closure out when `id` is still the one playing, then schedules
// the idle release.
void detach(std::uint64_t id);

// Stops and forgets the stream. Blocking while a watchdog try runs.
void close();

// Emits "audio-output-lost" {"device", "fallback"} when APP is filled.
void notify(const std::string& device, const std::optional<std::string>& fallback);

// What tests and the benchmark look at: the open stream's generation and
// name (none without a stream), how many idle-release threads have finished
// their check, and how many times the engine's streams ran dry (every one,
// whether its error line was logged or not).
struct Snapshot {
  std::uint64_t generation = 0;
  std::string device_name;
  bool invalid = false;
  bool attached = false;
};
std::optional<Snapshot> snapshot();
std::uint64_t idle_checks();
std::uint64_t underruns();

}  // namespace kal::core::audio_output::shared_engine
