// The shared output on a PulseAudio null sink: start() and the time from
// start() to the first callback of the new closure, for a fresh stream (the
// engine closed before each start) and for a reused one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "core/audio_output/device_lookup.hpp"
#include "core/audio_output/output_factory.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "support/sound_server.hpp"

namespace {

namespace audio = kal::platform::audio;
namespace engine = kal::core::audio_output::shared_engine;
using kal::core::audio_output::DecodeSharedState;
using kal::core::audio_output::PlaybackAtomics;
using kal::core::audio_output::SampleRing;
using Clock = std::chrono::steady_clock;

// The server is created on the first call and held through a pointer, so no static destructor runs
// for it and main() decides when it goes away. Its one null sink is the device that one_start
// looks up as "Bench (Vendor)", so the two names have to stay in step.
kal::test::SoundServer& server() {
  static auto* s = new kal::test::SoundServer(kal::test::SoundServerKind::PulseAudio,
                                              {kal::test::NullSink{"bench", "Bench", "Vendor"}});
  return *s;
}

struct Timed {
  double start_us;
  double first_callback_us;
};

// One playback of the bench sink with a filled ring; the output stays alive
// in `keep` until the next call replaces it.
Timed one_start(std::unique_ptr<kal::core::audio_output::AudioOutput>& keep) {
  // Device, atomics, ring and output are all prepared before the clock starts, so only start() and
  // the wait for the callback are measured. The atomics are new for each call, which means the
  // counter polled below belongs to this playback alone.
  auto host = engine::host();
  auto device = kal::core::audio_output::device_lookup::find(*host, "Bench (Vendor)");
  if (!device) throw std::runtime_error("no bench sink");
  auto atomics = PlaybackAtomics::create();
  // Space for 96,000 samples, one second at 2 channels and 48,000 frames per second, and the push
  // below fills it completely.
  auto ends = SampleRing<float>::create(48000 * 2);
  std::vector<float> ones(48000 * 2, 0.25f);
  ends.writer.push(std::span<const float>(ones));
  auto made = kal::core::audio_output::create_pcm_output(false, 2, *device, audio::StreamConfig{2, 48000, 2400},
                                                        "Bench (Vendor)", "Bench (Vendor)", atomics,
                                                        DecodeSharedState::create(2), std::move(ends.reader));
  keep.reset();  // detach the previous one
  const auto began = Clock::now();
  if (!made->output->start()) throw std::runtime_error("start failed");
  const auto started = Clock::now();
  const auto until = began + std::chrono::seconds(10);
  // Spins without sleeping, since a sleep would add its own wake-up delay to the figure. The
  // deadline keeps a silent stream from hanging the benchmark.
  while (atomics.frames_played->load(std::memory_order_relaxed) == 0 && Clock::now() < until) {
  }
  const auto first = Clock::now();
  keep = std::move(made->output);
  return Timed{std::chrono::duration<double, std::micro>(started - began).count(),
               std::chrono::duration<double, std::micro>(first - began).count()};
}

void run(benchmark::State& state, bool fresh) {
  server();
  engine::set_timings(engine::Timings{std::chrono::milliseconds(500), 30, 11, std::chrono::seconds(600)});
  std::unique_ptr<kal::core::audio_output::AudioOutput> keep;
  // An uncounted first playback, so that the reused case finds an engine already in use from its
  // first measured iteration.
  one_start(keep);
  double start_us = 0, first_us = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      // The output is released before the engine is closed, here and after the loop.
      keep.reset();
      engine::close();
      state.ResumeTiming();
    }
    const Timed t = one_start(keep);
    start_us += t.start_us;
    first_us += t.first_callback_us;
    // SetIterationTime takes seconds: 25,000 µs becomes 0.025, which the report shows as 25 ms.
    state.SetIterationTime(t.first_callback_us / 1e6);
  }
  keep.reset();
  engine::close();
  state.counters["start_us"] = benchmark::Counter(start_us / static_cast<double>(state.iterations()));
  state.counters["first_callback_us"] = benchmark::Counter(first_us / static_cast<double>(state.iterations()));
}

void BM_FreshStream(benchmark::State& state) { run(state, true); }
void BM_ReusedStream(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_FreshStream)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReusedStream)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The engine is closed while the sound server still exists; swapping these two lines would take
  // the server away from under it.
  engine::close();
  delete &server();
  return 0;
}
