// The render callback per output frame, as a share of the real-time budget
// (100 % = one frame's duration at the rate), at 256, 1024 and 4096 frames
// per buffer, 2 and 6 channels, 44.1, 96 and 192 kHz, speeds 1 to 3, from
// the ring and from the memory buffer (ring top-ups not timed). Any
// allocation inside a callback fails the case. Targets: under 1 % at speed 1; stretching under 5 % at
// 44.1/48 kHz and under 30 % at 192 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/audio_output/render/render_closure.hpp"
#include "support/allocation_counter.hpp"

namespace {

using namespace kal::core::audio_output;

// A second of noise, fed round and round.
std::vector<float> noise(std::size_t samples) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-0.3f, 0.3f);
  std::vector<float> v(samples);
  for (float& x : v) x = d(rng);
  return v;
}

void BM_render(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto channels = static_cast<std::uint16_t>(state.range(1));
  const auto rate = static_cast<std::uint32_t>(state.range(2));
  const float speed = static_cast<float>(state.range(3)) / 100.0f;
  const bool memory = state.range(4) != 0;

  auto atomics = PlaybackAtomics::create();
  auto shared = DecodeSharedState::create(channels);
  const std::vector<float> feed = noise(std::size_t{rate} * channels);
  // Room for many callbacks at the fastest speed, so top-ups are rare.
  const std::size_t need = frames * channels * 4 + 16 * std::size_t{rate / 100 + rate / 20} * channels;
  auto ends = SampleRing<float>::create(std::max(need * 64, feed.size() * 2));
  RingWriter<float> writer = std::move(ends.writer);
  if (memory) {
    for (int i = 0; i < 4; ++i) shared.memory_buffer->samples.insert(shared.memory_buffer->samples.end(), feed.begin(), feed.end());
    shared.memory_mode->store(true);
    shared.memory_ready->store(true);
  }
  std::atomic<float> speed_cell{speed};
  std::atomic<float> factor{0.7f};
  RenderClosure render = render_fn(std::move(ends.reader), atomics, shared, rate, RenderEnv{&speed_cell, &factor});
  std::vector<float> out(frames * channels);

  auto top_up = [&] {
    if (memory) {
      if (shared.memory_cursor->load() + need > shared.memory_buffer->samples.size()) shared.memory_cursor->store(0);
    } else {
      while (writer.free_space() >= feed.size()) writer.push(feed);
    }
  };
  top_up();
  render(out);  // the stretcher's first fill
  std::size_t allocations = 0;
  std::size_t calls = 0;
  std::chrono::nanoseconds spent{0};
  for (auto _ : state) {
    if (memory ? shared.memory_cursor->load() + need > shared.memory_buffer->samples.size()
               : writer.free_space() > writer.capacity() / 2) {
      state.PauseTiming();
      top_up();
      state.ResumeTiming();
    }
    const std::size_t before = kal::test::allocation_count();
    const auto start = std::chrono::steady_clock::now();
    render(out);
    spent += std::chrono::steady_clock::now() - start;
    allocations += kal::test::allocation_count() - before;
    ++calls;
    benchmark::DoNotOptimize(out.data());
  }
  if (allocations != 0) state.SkipWithError(("allocations in the callback: " + std::to_string(allocations)).c_str());
  const double ns_per_frame = double(spent.count()) / double(std::max<std::size_t>(calls * frames, 1));
  state.counters["ns/frame"] = ns_per_frame;
  state.counters["budget%"] = ns_per_frame * double(rate) / 1e9 * 100.0;
  state.SetLabel(std::string(memory ? "memory" : "ring") + " speed " + std::to_string(speed).substr(0, 4));
}

void cases(benchmark::internal::Benchmark* b) {
  for (int memory : {0, 1})
    for (int rate : {44100, 96000, 192000})
      for (int channels : {2, 6})
        for (int frames : {256, 1024, 4096})
          for (int speed : {100, 75, 150, 200, 300}) b->Args({frames, channels, rate, speed, memory});
  b->ArgNames({"frames", "ch", "rate", "speed%", "memory"});
  b->MinTime(0.1);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_render)->Apply(cases);

}  // namespace

BENCHMARK_MAIN();
