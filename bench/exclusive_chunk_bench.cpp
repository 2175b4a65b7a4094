// The exclusive output's work on one period: the gain pass (volume 80 %, and
// at unity, where it is skipped) and the conversion to S32 or S16, for 24 ms
// at 192 kHz with 8 channels. Target: under 2 % of the period. Then the same
// float samples (one second) converted to 32-bit integers by sox, beside our
// conversion of that second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <vector>

#include "child_process.hpp"
#include "core/audio_output/exclusive/exclusive_alsa.hpp"
#include "core/audio_output/render/gain.hpp"

namespace {

namespace ex = kal::core::audio_output::exclusive_alsa;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t rate = 192000;
constexpr std::size_t channels = 8;
// 192,000 × 24 / 1000 = 4608 frames, and with 8 channels a chunk of 36,864 samples. The product
// comes before the division, so nothing is lost to integer rounding.
constexpr std::size_t period_frames = rate * 24 / 1000;
constexpr std::size_t chunk = period_frames * channels;
// The same 24 ms in nanoseconds; change it together with period_frames, or the percentage will be
// wrong.
constexpr double period_ns = 24e6;

// The fixed seed gives the same samples on each call, and the range of ±0.9 stays below full
// scale.
std::vector<float> noise(std::size_t samples) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-0.9f, 0.9f);
  std::vector<float> v(samples);
  for (float& x : v) x = d(rng);
  return v;
}

// Gain and conversion of one chunk, as the render thread does them.
void process(std::vector<float>& work, std::span<const float> source, float g, ex::SampleFormat format,
             std::vector<std::int32_t>& s32, std::vector<std::int16_t>& s16) {
  // The gain is applied in place, so each pass starts from a new copy of the source. `work` must
  // already be as long as the source, as std::copy doesn't grow it. The copy is part of the
  // measured time.
  std::copy(source.begin(), source.end(), work.begin());
  // Local to the call, so that no fade state passes from one chunk to the next.
  std::uint64_t fade = 0;
  kal::core::audio_output::apply_gain(work, g, fade);
  if (format == ex::SampleFormat::S32LE)
    ex::convert_s32(work, s32);
  else
    ex::convert_s16(work, s16);
}

void BM_chunk(benchmark::State& state) {
  const auto format = state.range(0) == 32 ? ex::SampleFormat::S32LE : ex::SampleFormat::S16LE;
  // 80 becomes 0.8 and 100 exactly 1.0, which is why the label can compare with 1.0f.
  const float g = static_cast<float>(state.range(1)) / 100.0f;
  const std::vector<float> source = noise(chunk);
  std::vector<float> work(chunk);
  std::vector<std::int32_t> s32;
  std::vector<std::int16_t> s16;
  // Reserved before the loop, so that the first conversion needn't allocate within the measured
  // time.
  s32.reserve(chunk);
  s16.reserve(chunk);
  std::chrono::nanoseconds spent{0};
  std::size_t chunks = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    process(work, source, g, format, s32, s16);
    // Summed beside the library's own timing, because the counter below needs the mean time per
    // chunk.
    spent += Clock::now() - start;
    ++chunks;
    benchmark::DoNotOptimize(s32.data());
    benchmark::DoNotOptimize(s16.data());
  }
  state.SetLabel(std::string(ex::format_name(format)) + (g == 1.0f ? " unity" : " gain"));
  // Mean time per chunk over the period: 240 µs of 24 ms are 1 %. The max() avoids a division by
  // zero when no chunk ran.
  state.counters["period%"] = double(spent.count()) / double(std::max<std::size_t>(chunks, 1)) / period_ns * 100.0;
}
BENCHMARK(BM_chunk)->ArgsProduct({{32, 16}, {80, 100}})->ArgNames({"bits", "volume%"})->Unit(benchmark::kMicrosecond);

// One second of the same noise through sox (best of three runs) and through
// our conversion, chunk by chunk.
void beside_sox() {
  // The process id keeps the folders of two benchmarks running at once apart.
  const auto dir = std::filesystem::temp_directory_path() / ("kal-exclusive-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto input = dir / "second.f32";
  const std::vector<float> second = noise(std::size_t{rate} * channels);
  {
    // The block closes the file, so that all samples are written out before sox opens it.
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size() * 4));
  }
  double sox_best = 1e9;
  bool sox_ok = true;
  for (int run = 0; run < 3; ++run) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is sox's standard output, where the final "-" argument sends the samples; they
    // are discarded.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    const pid_t pid = kal::bench::spawn_child(
        {"/usr/bin/sox", "-D", "-t", "raw", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "32",
         "-e", "floating-point", input.string(), "-t", "raw", "-b", "32", "-e", "signed-integer", "-"},
        &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The process is reaped before the clock is read, so the time runs from the spawn to the exit.
    // A failed spawn skips the wait.
    const bool ok = pid > 0 && kal::bench::reap_child(pid).ok;
    sox_ok = sox_ok && ok;
    sox_best = std::min(sox_best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::vector<float> work(chunk);
  std::vector<std::int32_t> s32;
  std::vector<std::int16_t> s16;
  s32.reserve(chunk);
  double ours_best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    for (std::size_t at = 0; at + chunk <= second.size(); at += chunk) {
      // At unity the gain pass is skipped, which leaves the copy and the conversion to compare
      // with sox.
      process(work, std::span<const float>(second).subspan(at, chunk), 1.0f, ex::SampleFormat::S32LE, s32, s16);
      benchmark::DoNotOptimize(s32.data());
    }
    ours_best = std::min(ours_best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  // Removed before the check for failure, so that both ways out leave no files behind.
  std::filesystem::remove_all(dir);
  if (!sox_ok) {
    std::printf("sox failed: no comparison\n");
    return;
  }
  std::printf("\none second of 192 kHz / 8 ch float to S32: sox %.1f ms (process included), ours %.1f ms, sox/ours %.1f\n",
              sox_best * 1e3, ours_best * 1e3, sox_best / ours_best);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An unknown option ends the program here, before any benchmark or the sox comparison has run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  beside_sox();
  return 0;
}
